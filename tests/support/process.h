#pragma once

// Runs a command to its end with a time limit, so that a hang fails the test
// instead of stalling it.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velkor::testsupport {

struct RunResult
{
    bool finished = false; // false when it could not start, crashed or timed out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
};

RunResult
runProcess(const QString& program, const QStringList& args,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 20000, const QByteArray& input = {});

// Asks a running process to end, then kills it if it does not.
void endProcess(QProcess& process);

} // namespace velkor::testsupport
