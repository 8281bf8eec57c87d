#include "textfile.h"

#include "error.h"
#include "fileio.h"
#include "textcodec.h"

#include <QFileInfo>
#include <QSaveFile>

namespace velkor::platform {

QString readTextFile(const QString& fileName)
{
    return decodeSystemText(readUserFile(fileName));
}

void writeTextFile(const QString& fileName, const QString& text)
{
    const auto fail = [&](const QString& reason) {
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": ") + reason);
    };
    if (QFileInfo(fileName).isDir())
        fail(QStringLiteral("a folder has that name"));
    // Said before QSaveFile tries, which would give a vaguer reason.
    if (const int systemError = replaceAccessError(fileName))
        raiseFileError(fileName, systemError);

    const QByteArray bytes = encodeSystemText(text);
    QSaveFile file(fileName);
    // Never write in place: a failure must leave the old file untouched.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());

    // QSaveFile::commit() alone can report success after a short write or a
    // failed flush; every step is checked before the rename.
    if (const int systemError = writeToDisk(file, bytes)) {
        file.cancelWriting();
        file.commit();
        raiseFileError(fileName, systemError);
    }
    if (!file.commit())
        fail(file.errorString());
}

} // namespace velkor::platform
