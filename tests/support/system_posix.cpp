#include "tests/support/system.h"

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velkor::testsupport {

namespace {

constexpr uid_t nobody = 65534;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

System testedSystem()
{
    return System::Posix;
}

QString programFileName(const QString& name)
{
    return name;
}

void writeLoggingProgram(const QString& path, const QString& name, const QString& log)
{
    writeProgram(path, "#!/bin/sh\nprintf '%s %s\\n' '" + name.toUtf8() + "' \"$#\" >> '" +
                           log.toUtf8() + "'\n");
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
    QVERIFY(::chown(QFile::encodeName(path).constData(), nobody, 0) == 0);
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
}

AsOrdinaryUser::AsOrdinaryUser() : m_previous(::geteuid()) {}

void AsOrdinaryUser::become()
{
    if (!runsAsRoot() || m_changed)
        return;
    QVERIFY(::seteuid(nobody) == 0);
    m_changed = true;
}

void AsOrdinaryUser::back()
{
    if (!m_changed)
        return;
    m_changed = false;
    QVERIFY(::seteuid(m_previous) == 0);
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

QString ImmutableFile::set()
{
    if (!runsAsRoot())
        return QStringLiteral("only root can make a file immutable");
    const QString why = chattr(QStringLiteral("+i"), m_path);
    m_set = why.isEmpty();
    return m_set ? QString() : QStringLiteral("this file system has no immutable files: ") + why;
}

void ImmutableFile::clear()
{
    if (m_set)
        chattr(QStringLiteral("-i"), m_path);
    m_set = false;
}

RunResult runAsNobody(const QString& program, const QStringList& args, QString* whyNot,
                      const QByteArray& input)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    whyNot->clear();
    if (!runsAsRoot())
        return runProcess(program, args, environment, 20000, input);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *whyNot = QStringLiteral("setpriv is not installed");
        return {};
    }
    const QStringList drop = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")};
    // Can root drop to nobody here at all (a container may forbid it)?
    const RunResult probe = runProcess(setpriv, drop + QStringList{QStringLiteral("true")});
    if (!probe.ok()) {
        *whyNot = QStringLiteral("cannot run as nobody: ") + QString::fromLocal8Bit(probe.err);
        return {};
    }
    return runProcess(setpriv, drop + QStringList{program} + args, environment, 20000, input);
}

} // namespace velkor::testsupport
