#include "tests/support/processrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace velkor::testsupport {

RunResult runProcess(const QString& program, const QStringList& args,
                     const QProcessEnvironment& environment, int timeoutMs, const QByteArray& input)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.err = program.toLocal8Bit() + ": " + process.errorString().toLocal8Bit();
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        endProcess(process);
        result.err = program.toLocal8Bit() + ": timed out";
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

RunResult runAsNobody(const QString& program, const QStringList& args, QString* whyNot,
                      const QByteArray& input)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    whyNot->clear();
    if (::geteuid() != 0)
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

ProgramCopy::ProgramCopy(const QString& program)
{
    if (!m_dir.isValid())
        return;
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    const QString copy = m_dir.filePath(QFileInfo(program).fileName());
    if (QFile::copy(program, copy))
        m_path = copy;
}

RunResult ProgramCopy::run(const QStringList& args, const QByteArray& input,
                           const QProcessEnvironment& environment) const
{
    return runProcess(m_path, args, environment, 20000, input);
}

RunResult ProgramCopy::runAsNobody(const QStringList& args, QString* whyNot,
                                   const QByteArray& input) const
{
    return testsupport::runAsNobody(m_path, args, whyNot, input);
}

} // namespace velkor::testsupport
