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

    const QByteArray bytes = encodeSystemText(text);
    QSaveFile file(fileName);
    // Never write in place: a failure must leave the old file untouched.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());

    // QSaveFile::commit() alone can report success after a short write or a
    // failed flush; check every step before the rename.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        fail(reason.isEmpty() ? QStringLiteral("write failed") : reason);
    }
    if (const int systemError = syncToDisk(file)) {
        file.cancelWriting();
        file.commit();
        fail(reasonText(systemError));
    }
    if (!file.commit())
        fail(file.errorString());
}

} // namespace velkor::platform
