/*
 * Gives the Windows side of the same test helpers: save names with a tilde, hard links through the
 * Win32 call, and logging programs made by copying a built program. Helpers that only POSIX can
 * carry out fail the current test through posixOnly. ImmutableFile::set returns its reason
 * instead, and the undo steps do nothing.
 */
#include "tests/support/system.h"

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

namespace velkor::testsupport {

namespace {

// No row of Windows' tables asks for these.
void posixOnly(const QString& what)
{
    // QFAIL marks the test failed and returns from this helper only, so callers go on to return
    // their own default, such as {} or -1.
    QFAIL(qPrintable(QStringLiteral("POSIX only: ") + what));
}

} // namespace

System testedSystem()
{
    return System::Windows;
}

// "~<name>.velkor-<digits>.tmp"
QString saveTemporaryName(const QString& name, int number)
{
    // Plain decimal: name "notes" and number 35 give "~notes.velkor-35.tmp".
    return u'~' + name + QStringLiteral(".velkor-") + QString::number(number) +
           QStringLiteral(".tmp");
}

bool makeHardLink(const QString& path, const QString& link)
{
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's parameters; its nonzero BOOL becomes true.
    return CreateHardLinkW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(link).utf16()),
                           reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                           nullptr);
}

QString programFileName(const QString& name)
{
    return name + QStringLiteral(".exe");
}

// A copy of the logging program (logprogram_win.cpp), which finds its name
// and its log in the file beside it with ".log" added to its own name.
void writeLoggingProgram(const QString& path, const QString& name, const QString& log)
{
    // QFile::copy does not replace an existing file, so the old one is removed first.
    QFile::remove(path);
    QVERIFY2(QFile::copy(QStringLiteral(VELKOR_LOGGING_PROGRAM), path), qPrintable(path));
    // The log file holds two lines: the name, then the log's path.
    writeFile(path + QStringLiteral(".log"), name.toUtf8() + '\n' + log.toUtf8() + '\n');
}

void makeHostileFile(const QString& kind, const QString& path)
{
    if (kind == QLatin1String("folder"))
        QVERIFY2(QDir().mkdir(path), qPrintable(path));
    else
        posixOnly(QStringLiteral("a hostile file of the kind ") + kind);
}

void makeWriteOnly(const QString&, const QString&)
{
    posixOnly(QStringLiteral("a file its owner may write but not read"));
}

void giveToOrdinaryUser(const QString&)
{
    posixOnly(QStringLiteral("a folder given to another user"));
}

AsOrdinaryUser::AsOrdinaryUser() = default;

void AsOrdinaryUser::become()
{
    posixOnly(QStringLiteral("running as the ordinary user"));
}

void AsOrdinaryUser::back() {}

QString ImmutableFile::set(bool)
{
    return QStringLiteral("POSIX only: immutable files");
}

void ImmutableFile::clear() {}

RunResult runAsOrdinaryUser(const QString&, const QStringList&, const QByteArray&)
{
    posixOnly(QStringLiteral("running as the ordinary user"));
    return {};
}

FileSizeLimit::FileSizeLimit(long long)
{
    posixOnly(QStringLiteral("a limit on the size of files"));
}

void FileSizeLimit::lift() {}

OpenModeMask::OpenModeMask()
{
    posixOnly(QStringLiteral("a file mode mask"));
}

OpenModeMask::~OpenModeMask() = default;

int permissionsOf(const QString&)
{
    posixOnly(QStringLiteral("permission bits"));
    return -1;
}

bool onlyTheUsers(const QString& path)
{
    // Without POSIX bits there is nothing to check, so any existing path passes.
    return QFileInfo::exists(path);
}

} // namespace velkor::testsupport
