#pragma once

// Runs a command to its end with a time limit, so that a hang fails the test
// instead of stalling it; as this user or as the ordinary user (system.h).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace velkor::testsupport {

struct RunResult
{
    bool finished = false; // false when it could not start, crashed or timed out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
};

// `prepare`, when given, readies the process before it starts.
RunResult
runProcess(const QString& program, const QStringList& args,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 20000, const QByteArray& input = {},
           const std::function<void(QProcess&)>& prepare = {});

// Asks a running process to end, then kills it if it does not.
void endProcess(QProcess& process);

// POSIX only: runs the program as the ordinary user (system.h) when this
// process is root, so that permission bits count (root ignores them);
// otherwise as this user. Where the user cannot be changed, the program
// does not run and the result says so, with exit code 126.
RunResult runAsOrdinaryUser(const QString& program, const QStringList& args,
                            const QByteArray& input = {});

// A copy of a program in a folder of its own that every user can enter: the
// build folder may lie where the ordinary user cannot reach it.
class ProgramCopy
{
public:
    explicit ProgramCopy(const QString& program);
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    RunResult
    run(const QStringList& args, const QByteArray& input = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const;
    RunResult runAsOrdinaryUser(const QStringList& args, const QByteArray& input = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace velkor::testsupport
