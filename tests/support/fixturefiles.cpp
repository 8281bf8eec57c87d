/*
 * File helpers for test fixtures over QFile and std::filesystem: writes report any failure through
 * QVERIFY2 with the path and the error text, so the current test stops, while a failed read
 * returns a marker instead. TempFolder's methods resolve a name in its temporary folder and hand
 * the path to these helpers.
 */
#include "tests/support/fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <filesystem>
#include <system_error>

namespace velkor::testsupport {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY2 returns from this void function on failure, so no later step runs on a file that
    // did not open.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
             qPrintable(path + QStringLiteral(": ") + file.errorString()));
    QVERIFY2(file.write(bytes) == bytes.size(),
             qPrintable(path + QStringLiteral(": ") + file.errorString()));
    QVERIFY2(file.flush(), qPrintable(path + QStringLiteral(": ") + file.errorString()));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

void writeProgram(const QString& path, const QByteArray& script, bool executable)
{
    writeFile(path, script);
    // The permissions are set whole, so group and others get none, and a non-executable program is
    // only readable and writable by its owner.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QVERIFY2(QFile::setPermissions(path, permissions), qPrintable(path));
}

void moveOver(const QString& from, const QString& to)
{
    std::error_code error;
    // The paths go through UTF-16 so that names outside the local 8-bit encoding survive, and the
    // error_code overload reports failure instead of throwing.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    QVERIFY2(!error, qPrintable(from + QStringLiteral(" over ") + to + QStringLiteral(": ") +
                                QString::fromStdString(error.message())));
}

void TempFolder::write(const QString& name, const QByteArray& bytes) const
{
    writeFile(filePath(name), bytes);
}

QByteArray TempFolder::read(const QString& name) const
{
    return readFile(filePath(name));
}

bool TempFolder::exists(const QString& name) const
{
    return QFile::exists(filePath(name));
}

bool TempFolder::remove(const QString& name) const
{
    return QFile::remove(filePath(name));
}

} // namespace velkor::testsupport
