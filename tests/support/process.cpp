/*
 * Runs a program to its end under a time limit, feeds it the input and collects its exit status
 * and output; a run that overruns is stopped by endProcess.
 */
#include "process.h"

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
    // Closing standard input gives the program end of file, so one that reads all its input can
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        endProcess(process);
        result.err = program.toLocal8Bit() + ": timed out";
        return result;
    }
    // A crash leaves finished false, so ok() fails whatever the exit code.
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

} // namespace velkor::testsupport
