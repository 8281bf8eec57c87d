#include "tests/support/fixturefiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::testsupport {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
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
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QVERIFY2(QFile::setPermissions(path, permissions), qPrintable(path));
}

void makeHostileFile(const QString& kind, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const auto made = [&path](bool ok) {
        QVERIFY2(ok, qPrintable(path + QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(errno))));
    };
    if (kind == QLatin1String("folder")) {
        made(QDir().mkdir(path));
    } else if (kind == QLatin1String("fifo")) {
        made(::mkfifo(native.constData(), 0644) == 0);
    } else if (kind == QLatin1String("fifo link")) {
        const QByteArray fifo = native + ".fifo";
        made(::mkfifo(fifo.constData(), 0644) == 0);
        made(::symlink(fifo.constData(), native.constData()) == 0);
    } else if (kind == QLatin1String("zero")) {
        made(::symlink("/dev/zero", native.constData()) == 0);
    } else if (kind == QLatin1String("dangling")) {
        made(::symlink(QByteArray(native + ".gone").constData(), native.constData()) == 0);
    } else {
        QFAIL(qPrintable(QStringLiteral("no such kind of hostile file: ") + kind));
    }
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
