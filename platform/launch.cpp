#include "platform/launch.h"

#include "platform/error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velkor::platform {

namespace {

// The folders on PATH given in full. An empty or relative entry stands for
// (a folder below) the current one, which is the map folder: a program of
// the tool's name there is nothing the system installed.
QStringList absolutePathFolders()
{
    QStringList folders;
    const QStringList entries =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }
    return folders;
}

} // namespace

void launchProgram(const QString& path)
{
    if (path.isEmpty())
        throw Error(Error::CannotStartProgram, QStringLiteral("no program to start"));
    QString program = path;
    // A bare name is looked up on PATH as a shell would, but never in the
    // current folder, where the system would look as well.
    if (QFileInfo(path).fileName() == path) {
        const QStringList folders = absolutePathFolders();
        if (!folders.isEmpty())
            program = QStandardPaths::findExecutable(path, folders);
        if (folders.isEmpty() || program.isEmpty())
            throw Error(Error::CannotStartProgram, path + QStringLiteral(": not found on PATH"));
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    if (!process.startDetached())
        throw Error(Error::CannotStartProgram, path + QStringLiteral(": ") + process.errorString());
}

} // namespace velkor::platform
