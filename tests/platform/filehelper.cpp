// Runs one file service of the platform layer in a process of its own, so
// that tests can run it as an ordinary user, in a private mount namespace,
// under a preloaded library that makes the disk fail, or with a time limit:
//
//   velkor_filehelper read FILE      prints the notes text (UTF-8)
//   velkor_filehelper write FILE     saves standard input (UTF-8) as the notes
//   velkor_filehelper keep FILE      the same, keeping the old notes of a file
//                                    written over in the unsaved-notes folder
//                                    that VELKOR_KEPT_FOLDER names
//   velkor_filehelper picture FILE   prints the picture's width and height
//   velkor_filehelper warn TEXT      prints TEXT as a warning, then "done"
//
// The process is prepared as the program prepares its own. Exits 0 on
// success; on an error prints "error NUMBER: MESSAGE" and exits 2.

#include "platform/error.h"
#include "platform/os/process.h"
#include "platform/picture.h"
#include "platform/textfile.h"
#include "platform/unsavednotes.h"
#include "platform/userfiles.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    velkor::os::prepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velkor_filehelper read|write|picture FILE | warn TEXT\n");
        return 64;
    }
    const QString& command = args.at(1);
    const QString& fileName = args.at(2);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 70;
    try {
        if (command == QLatin1String("read")) {
            out.write(velkor::platform::readTextFile(fileName).toUtf8());
        } else if (command == QLatin1String("write")) {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                return 70;
            velkor::platform::writeTextFile(fileName, QString::fromUtf8(in.readAll()));
        } else if (command == QLatin1String("keep")) {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                return 70;
            const QByteArray bytes = in.readAll();
            velkor::platform::UnsavedNotesStore store(qEnvironmentVariable("VELKOR_KEPT_FOLDER"));
            const auto keeper = store.oldNotesKeeper(velkor::platform::fullPath(fileName), bytes);
            if (!velkor::platform::saveNotesFile(
                    fileName, bytes, velkor::platform::lookAtNotesFile(fileName), keeper.get()))
                return 3;
        } else if (command == QLatin1String("picture")) {
            const QImage picture = velkor::platform::loadPicture(fileName);
            out.write(QByteArray::number(picture.width()) + ' ' +
                      QByteArray::number(picture.height()));
        } else if (command == QLatin1String("warn")) {
            qWarning("%s", qPrintable(args.at(2)));
            out.write("done");
        } else {
            std::fprintf(stderr, "unknown command\n");
            return 64;
        }
    } catch (const velkor::platform::Error& error) {
        out.write("error " + QByteArray::number(error.number()) + ": " + error.message().toUtf8());
        return 2;
    }
    return 0;
}
