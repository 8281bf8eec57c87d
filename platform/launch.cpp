#include "platform/launch.h"

#include "platform/error.h"

#include <QProcess>

namespace velkor::platform {

void launchProgram(const QString& path)
{
    if (path.isEmpty())
        throw Error(Error::CannotStartProgram, QStringLiteral("no program to start"));
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    if (!process.startDetached())
        throw Error(Error::CannotStartProgram, path + QStringLiteral(": ") + process.errorString());
}

} // namespace velkor::platform
