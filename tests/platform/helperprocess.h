#pragma once

// Runs velkor_filehelper (one platform file service in a process of its
// own) as this user, as the ordinary user `nobody`, or under a shell script,
// with a time limit so that a hang fails the test instead of stalling it.

#include "process.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace velkor::test {

using HelperResult = velkor::testsupport::RunResult;

inline HelperResult
runProcess(const QString& program, const QStringList& arguments, const QByteArray& input = {},
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return velkor::testsupport::runProcess(program, arguments, environment, 20000, input);
}

// The helper, copied to a folder every user can enter: the build folder may
// lie where `nobody` cannot reach it.
class Helper
{
public:
    Helper()
    {
        if (!m_dir.isValid())
            return;
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther);
        const QString copy = m_dir.filePath(QStringLiteral("velkor_filehelper"));
        if (QFile::copy(QStringLiteral(VELKOR_FILEHELPER), copy))
            m_path = copy;
    }

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    HelperResult
    run(const QStringList& arguments, const QByteArray& input = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const
    {
        return runProcess(m_path, arguments, input, environment);
    }

    // As the user `nobody`, so that permission bits count: root ignores them.
    // Empty reason when it ran; otherwise why it cannot run here.
    HelperResult runAsNobody(const QStringList& arguments, QString* whyNot,
                             const QByteArray& input = {}) const
    {
        whyNot->clear();
        if (::geteuid() != 0)
            return run(arguments, input);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            *whyNot = QStringLiteral("setpriv is not installed");
            return {};
        }
        const QStringList drop = {QStringLiteral("--reuid=nobody"),
                                  QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")};
        // Can root drop to nobody here at all (a container may forbid it)?
        const HelperResult probe = runProcess(setpriv, drop + QStringList{QStringLiteral("true")});
        if (!probe.finished || probe.exitCode != 0) {
            *whyNot = QStringLiteral("cannot run as nobody: ") + QString::fromLocal8Bit(probe.err);
            return {};
        }
        return runProcess(setpriv, drop + QStringList{m_path} + arguments, input);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace velkor::test
