/*
 * Runs programs to their end under a time limit, like runProcess in process.h but with an optional
 * hook on the QProcess before it starts, and keeps copies of programs in temporary folders that
 * other users can enter.
 */
#include "tests/support/processrunner.h"

#include <QFile>
#include <QFileInfo>

namespace velkor::testsupport {

RunResult runProcess(const QString& program, const QStringList& args,
                     const QProcessEnvironment& environment, int timeoutMs, const QByteArray& input,
                     const std::function<void(QProcess&)>& prepare)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    // The hook is called before start(), so whatever it sets on the process applies to this
    // launch.
    if (prepare)
        prepare(process);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.err = program.toLocal8Bit() + ": " + process.errorString().toLocal8Bit();
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    // On overrun the process is stopped first, so none outlives the test.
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

ProgramCopy::ProgramCopy(const QString& program)
{
    // Without a folder, m_path stays empty and isValid() is false.
    if (!m_dir.isValid())
        return;
    // The owner gets all rights and group and others may read and enter (0755), so another user
    // can reach the copy.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    const QString copy = m_dir.filePath(QFileInfo(program).fileName());
    // A failed copy also leaves m_path empty.
    if (QFile::copy(program, copy))
        m_path = copy;
}

RunResult ProgramCopy::run(const QStringList& args, const QByteArray& input,
                           const QProcessEnvironment& environment) const
{
    // The limit is always 20000 ms here; callers of run() cannot change it.
    return runProcess(m_path, args, environment, 20000, input);
}

RunResult ProgramCopy::runAsOrdinaryUser(const QStringList& args, const QByteArray& input) const
{
    return testsupport::runAsOrdinaryUser(m_path, args, input);
}

} // namespace velkor::testsupport
