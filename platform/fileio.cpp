/*
 * Wraps the byte-level file calls for QString file names. Each one turns the name into a
 * filesystem path through QFileInfo and calls the backend. On failure it throws an Error, which
 * raiseFileError builds from the returned FileStatus.
 */
#include "platform/fileio.h"

#include "platform/error.h"

#include <QFileInfo>

namespace velkor::platform {

namespace {

std::filesystem::path nativePath(const QString& fileName)
{
    return QFileInfo(fileName).filesystemFilePath();
}

} // namespace

void raiseFileError(const QString& fileName, const FileStatus& status)
{
    // Kept for the kinds the system did not describe; the Ok and System branch replaces it with
    // describeSystemError's number.
    int number = Error::PathFileAccessError;
    QString reason;
    switch (status.kind) {
    // A status of kind Ok reaching here is described by its code, as a system failure would be.
    case FileStatus::Ok:
    case FileStatus::System: {
        const SystemError error = describeSystemError(status.code);
        number = error.number;
        reason = QString::fromStdString(error.reason);
        break;
    }
    case FileStatus::IsFolder:
        reason = QStringLiteral("is a folder");
        break;
    case FileStatus::NotRegular:
        reason = QStringLiteral("not a regular file");
        break;
    case FileStatus::TooLarge:
        reason = QStringLiteral("file too large");
        break;
    }
    // unread adds the same text as Words::NotOverwrittenUnread.
    if (status.unread)
        reason += QStringLiteral("; it could not be read, so it is not overwritten");
    throw Error(number, fileName + QStringLiteral(": ") + reason);
}

QByteArray readUserFile(const QString& fileName, qint64 maxSize)
{
    std::string bytes;
    const FileStatus status =
        readFileBytes(nativePath(fileName), static_cast<std::uint64_t>(maxSize), bytes);
    if (status.failed())
        raiseFileError(fileName, status);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

SaveWay saveUserFile(const QString& fileName, const QByteArray& bytes, qint64 maxSize)
{
    SaveWay way = SaveWay::Replaced;
    const FileStatus status =
        saveFileBytes(nativePath(fileName), std::string_view(bytes.constData(), bytes.size()),
                      static_cast<std::uint64_t>(maxSize), way);
    if (status.failed()) {
        // When saving, a folder in the way is reported with the words of Words::FolderHasThatName
        // rather than "is a folder".
        if (status.kind == FileStatus::IsFolder)
            throw Error(Error::PathFileAccessError,
                        fileName + QStringLiteral(": a folder has that name"));
        // raiseFileError always throws, so way is returned only after a successful save.
        raiseFileError(fileName, status);
    }
    return way;
}

FileIdentity userFileIdentity(const QString& fileName)
{
    FileIdentity identity;
    const FileStatus status = fileIdentity(nativePath(fileName), identity);
    if (status.failed())
        raiseFileError(fileName, status);
    return identity;
}

bool isOrdinaryFile(const QString& path)
{
    // An empty path is rejected before any conversion or backend call.
    return !path.isEmpty() && platform::isOrdinaryFile(nativePath(path));
}

} // namespace velkor::platform
