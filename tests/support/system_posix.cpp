/*
 * Carries out the POSIX side of the test helpers: temporary save names, hard links, shell logging
 * programs, odd kinds of file, and ways to act as an unprivileged user, freeze files, cap file
 * sizes, clear the umask and read permission bits. The helpers that change ownership or identity
 * act only when the effective user is root. Without root they either do nothing or report why not.
 * AsOrdinaryUser, ImmutableFile and FileSizeLimit remember what they changed, so that back(),
 * clear() and lift() can restore it. Each of those restores does nothing unless the matching
 * change took effect.
 */
#include "tests/support/system.h"

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velkor::testsupport {

namespace {

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

System testedSystem()
{
    return System::Posix;
}

// ".<name>.velkor-<8 of a-z, 0-9>.tmp"
QString saveTemporaryName(const QString& name, int number)
{
    // The number is written in base 36, right-aligned and padded with '0' to eight places: name
    // "notes" and number 35 give ".notes.velkor-0000000z.tmp".
    return u'.' + name + QStringLiteral(".velkor-") +
           QStringLiteral("%1").arg(number, 8, 36, QLatin1Char('0')) + QStringLiteral(".tmp");
}

bool makeHardLink(const QString& path, const QString& link)
{
    // link() makes `link` a second name for the existing `path` and fails when `link` already
    // exists.
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0;
}

QString programFileName(const QString& name)
{
    return name;
}

void writeLoggingProgram(const QString& path, const QString& name, const QString& log)
{
    // The script appends one line, the given name and its argument count, to the log; a call with
    // two arguments appends "<name> 2".
    writeProgram(path, "#!/bin/sh\nprintf '%s %s\\n' '" + name.toUtf8() + "' \"$#\" >> '" +
                           log.toUtf8() + "'\n");
}

void makeHostileFile(const QString& kind, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A failed call is reported with the path and the text of errno as the call left it.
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
    } else if (kind == QLatin1String("device link")) {
        // A device node of the test's own where it may make one (the null
        // device's numbers), else the system's null device.
        QByteArray device = native + ".device";
        if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            device = "/dev/null";
        made(::symlink(device.constData(), native.constData()) == 0);
    } else if (kind == QLatin1String("zero")) {
        made(::symlink("/dev/zero", native.constData()) == 0);
    } else if (kind == QLatin1String("dangling")) {
        made(::symlink(QByteArray(native + ".gone").constData(), native.constData()) == 0);
    } else {
        QFAIL(qPrintable(QStringLiteral("no such kind of hostile file: ") + kind));
    }
}

void makeWriteOnly(const QString& path, const QString& folder)
{
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    if (!runsAsRoot())
        return;
    // Root reads any file whatever its bits, so the file goes to the ordinary user (group 0), to
    // whom the missing read bit applies.
    QVERIFY(::chown(QFile::encodeName(path).constData(), ordinaryUser, 0) == 0);
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
}

void giveToOrdinaryUser(const QString& path)
{
    if (runsAsRoot())
        QVERIFY(::chown(QFile::encodeName(path).constData(), ordinaryUser, ordinaryGroup) == 0);
}

AsOrdinaryUser::AsOrdinaryUser() : m_previousUser(::geteuid()), m_previousGroup(::getegid()) {}

// The groups go first and come back last: only root may change them.
void AsOrdinaryUser::become()
{
    if (!runsAsRoot() || m_changed)
        return;
    // With a size of zero getgroups returns only the count; the second call fills the list that
    // back() restores.
    const int count = ::getgroups(0, nullptr);
    QVERIFY(count >= 0);
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    QVERIFY(::getgroups(count, groups.data()) == count);
    m_previousGroups.assign(groups.begin(), groups.end());
    QVERIFY2(::setgroups(0, nullptr) == 0, std::strerror(errno));
    // Marked as changed as soon as the groups are dropped, so back() restores them even if setegid
    // or seteuid fails after this point.
    m_changed = true;
    QVERIFY2(::setegid(ordinaryGroup) == 0, std::strerror(errno));
    QVERIFY2(::seteuid(ordinaryUser) == 0, std::strerror(errno));
}

void AsOrdinaryUser::back()
{
    if (!m_changed)
        return;
    m_changed = false;
    // The effective user comes back first, because setegid and setgroups are refused until it is
    // root again.
    QVERIFY(::seteuid(m_previousUser) == 0);
    QVERIFY(::setegid(m_previousGroup) == 0);
    const std::vector<gid_t> groups(m_previousGroups.begin(), m_previousGroups.end());
    QVERIFY(::setgroups(groups.size(), groups.data()) == 0);
}

namespace {

// Empty when chattr did it, else why not.
QString chattr(const QString& flag, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    if (!process.waitForFinished(10000))
        return QStringLiteral("chattr did not run: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return {};
}

} // namespace

QString ImmutableFile::set(bool appendOnly)
{
    if (!runsAsRoot())
        return QStringLiteral("only root can make a file immutable");
    // The flag is kept so that clear() takes away the same one: "a" is append-only, "i" is
    // immutable.
    m_flag = appendOnly ? QStringLiteral("a") : QStringLiteral("i");
    const QString why = chattr(u'+' + m_flag, m_path);
    m_set = why.isEmpty();
    return m_set ? QString() : QStringLiteral("this file system has no immutable files: ") + why;
}

void ImmutableFile::clear()
{
    // The result of removing the flag is ignored, and m_set is cleared either way.
    if (m_set)
        chattr(u'-' + m_flag, m_path);
    m_set = false;
}

RunResult runAsOrdinaryUser(const QString& program, const QStringList& args,
                            const QByteArray& input)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!runsAsRoot())
        return runProcess(program, args, environment, 20000, input);
    // Between fork and exec only async-signal-safe calls: a failure is told
    // on the child's standard error and its exit code, 126, as a shell does.
    return runProcess(program, args, environment, 20000, input, [](QProcess& process) {
        process.setChildProcessModifier([] {
            // Groups, then group, then user: once setuid drops root, the other two can no longer
            // be changed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(ordinaryGroup) != 0 ||
                ::setuid(ordinaryUser) != 0) {
                const char message[] = "cannot run as the user nobody\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(STDERR_FILENO, message, sizeof message - 1);
                ::_exit(126);
            }
        });
    });
}

FileSizeLimit::FileSizeLimit(long long bytes)
{
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    // Only the soft limit changes; the hard limit is written back as it was read.
    m_previous = static_cast<long long>(limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    QVERIFY2(::setrlimit(RLIMIT_FSIZE, &limit) == 0, std::strerror(errno));
    m_set = true;
}

void FileSizeLimit::lift()
{
    // std::exchange clears m_set while testing it, so a second lift() does nothing.
    if (!std::exchange(m_set, false))
        return;
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    limit.rlim_cur = static_cast<rlim_t>(m_previous);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
}

// umask(0) returns the mask it replaces, so while the object lives files get exactly the mode
// asked for.
OpenModeMask::OpenModeMask() : m_previous(::umask(0)) {}

OpenModeMask::~OpenModeMask()
{
    ::umask(static_cast<mode_t>(m_previous));
}

int permissionsOf(const QString& path)
{
    struct stat info
    {
    };
    // lstat describes a symbolic link itself, not what it points to; the result is -1 when the
    // path cannot be examined.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type: a plain file of mode 0100600 gives 0600.
    return static_cast<int>(info.st_mode & 07777);
}

bool onlyTheUsers(const QString& path)
{
    const int permissions = permissionsOf(path);
    // There must be no bit for group or others: 0600 passes, 0640 fails since 0640 & 077 is 040,
    // and a missing path (-1) fails.
    return permissions >= 0 && (permissions & 077) == 0;
}

} // namespace velkor::testsupport
