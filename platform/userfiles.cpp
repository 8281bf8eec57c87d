/*
 * Reads, saves and identifies the user's files through the OS layer, and turns each failed
 * FileStatus into the program's Error. Every name passes through nativePath before it reaches the
 * OS layer. A failed status goes to raiseFileError, which takes a number and a reason from the
 * status kind, appends what an unread file or a failed save in place left, and throws.
 * saveUserFile settles a few kinds itself first: Changed returns false, and IsFolder and a NotKept
 * with a keeper raise messages of their own.
 */
#include "platform/userfiles.h"

#include "platform/os/ownfiles.h"

#include "platform/error.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace velkor::platform {

using os::FilePiece;
using os::FileStatus;

namespace {

// Every byte of the name kept, also those that are no part of valid text,
// as fullPath() gives them.
std::filesystem::path nativePath(const QString& fileName)
{
    return os::fromExactText(QDir::toNativeSeparators(fileName).toStdU16String());
}

// "the first 1000 bytes of the new notes", "bytes 501 to 1000 of the new
// notes", and at the end of the file "the old notes from byte 1001 on".
QString describePiece(const FilePiece& piece, bool last)
{
    // A run of zero bytes has no source to name, so only its length is said: begin 0 and end 4096
    // give "4096 zero bytes".
    if (piece.source == FilePiece::ZeroBytes) {
        const std::uint64_t count = piece.end - piece.begin;
        return count == 1 ? QStringLiteral("1 zero byte")
                          : QStringLiteral("%1 zero bytes").arg(count);
    }
    const QString notes = piece.source == FilePiece::OldBytes ? QStringLiteral("the old notes")
                                                              : QStringLiteral("the new notes");
    const bool fromStart = piece.begin == 0;
    const bool toEnd = piece.end == piece.sourceSize;
    // Only the last piece may read "from byte N on". With begin 1000 and end 3000 equal to
    // sourceSize, the last piece gives "the old notes from byte 1001 on", and any earlier piece
    // gives "bytes 1001 to 3000 of the old notes".
    if (toEnd && !fromStart && last)
        return notes + QStringLiteral(" from byte %1 on").arg(piece.begin + 1);
    if (fromStart && toEnd)
        return notes;
    if (fromStart)
        return piece.end == 1 ? QStringLiteral("the first byte of ") + notes
                              : QStringLiteral("the first %1 bytes of ").arg(piece.end) + notes;
    // A one-byte piece is named by its 1-based position: begin 4 and end 5 give "byte 5 of".
    if (piece.end == piece.begin + 1)
        return QStringLiteral("byte %1 of ").arg(piece.end) + notes;
    // Positions are shown 1-based and inclusive: begin 500 and end 1000 give "bytes 501 to 1000".
    return QStringLiteral("bytes %1 to %2 of ").arg(piece.begin + 1).arg(piece.end) + notes;
}

// What a save in place that failed left in the file.
QString describeLeft(const FileStatus& status)
{
    // Untouched leaves the switch and yields empty text, so it adds nothing to the reason.
    switch (status.left) {
    case FileStatus::Untouched:
        break;
    case FileStatus::PutBack:
        return says(os::Words::AsTheyWere);
    case FileStatus::PutBackUnflushed:
        return says(os::Words::PutBackUnflushed);
    case FileStatus::NotPutBack: {
        QStringList pieces;
        // Each piece is told whether it is the last, so only the tail can use the "from byte N on"
        // form.
        for (std::size_t i = 0; i < status.holds.size(); ++i)
            pieces << describePiece(status.holds[i], i + 1 == status.holds.size());
        const QString holds =
            pieces.isEmpty() ? QStringLiteral("nothing") : pieces.join(QStringLiteral(", then "));
        return says(os::Words::NowHolds).arg(holds);
    }
    }
    return {};
}

} // namespace

void raiseFileError(const QString& fileName, const FileStatus& status)
{
    using os::Words;
    // Kept only if the kind matches none of the cases below.
    int number = Error::PathFileAccessError;
    QString reason;
    // Sets the number and the reason from the same Words, so the two always agree.
    const auto said = [&](Words words) {
        number = os::errorNumberOf(words);
        reason = says(words);
    };
    switch (status.kind) {
    case FileStatus::Ok:
    // Ok shares the system branch, so a status of kind Ok still takes its reason from its code.
    case FileStatus::System: {
        const os::SystemError error = os::describeSystemError(status.code);
        number = error.number;
        reason = QString::fromStdString(error.reason);
        break;
    }
    case FileStatus::IsFolder:
        said(Words::IsFolder);
        break;
    case FileStatus::NotRegular:
        said(Words::NotRegular);
        break;
    case FileStatus::TooLarge:
        said(Words::FileTooLarge);
        break;
    case FileStatus::BrokenLink:
        said(Words::BrokenLink);
        break;
    case FileStatus::FolderGone:
        said(Words::FolderGone);
        break;
    case FileStatus::Immutable:
        said(Words::Immutable);
        break;
    case FileStatus::AppendOnly:
        said(Words::AppendOnly);
        break;
    case FileStatus::ReadOnly:
        said(Words::ReadOnly);
        break;
    case FileStatus::Changed:
        said(Words::ChangedWhileSaving);
        break;
    case FileStatus::NotKept:
        said(Words::NotKeptFirst);
        // NotKeptFirst carries a placeholder. Here no keeper's failure is known to fill it;
        // saveUserFile fills it with the keeper's own text when it has one.
        reason = reason.arg(QStringLiteral("no reason given"));
        break;
    }
    // The kind's reason comes first, then the note about an unread file, then what a failed save
    // in place left.
    if (status.unread)
        reason += says(Words::NotOverwrittenUnread);
    reason += describeLeft(status);
    throw Error(number, fileName + QStringLiteral(": ") + reason);
}

QByteArray readUserFile(const QString& fileName, qint64 maxSize)
{
    std::string bytes;
    const FileStatus status =
        os::readFileBytes(nativePath(fileName), static_cast<std::uint64_t>(maxSize), bytes);
    if (status.failed())
        raiseFileError(fileName, status);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool saveUserFile(const QString& fileName, const QByteArray& bytes, qint64 maxSize,
                  const os::SaveOptions& options, QString* unflushed)
{
    os::SaveWay way = os::SaveWay::Replaced;
    const FileStatus status =
        os::saveFileBytes(nativePath(fileName), std::string_view(bytes.constData(), bytes.size()),
                          static_cast<std::uint64_t>(maxSize), way, options);
    // Checked before failed(), so a file that changed during the save makes the call return false
    // instead of raising.
    if (status.kind == FileStatus::Changed)
        return false;
    if (status.failed()) {
        // On a save, a folder under the name gets its own wording instead of raiseFileError's
        // IsFolder text.
        if (status.kind == FileStatus::IsFolder)
            throw fileError(fileName, os::Words::FolderHasThatName);
        // With a keeper, its failure() text explains the NotKept status; without one,
        // raiseFileError says "no reason given".
        if (status.kind == FileStatus::NotKept && options.keeper) {
            const QString why = QString::fromStdString(options.keeper->failure());
            throw Error(os::errorNumberOf(os::Words::NotKeptFirst),
                        fileName + QStringLiteral(": ") + says(os::Words::NotKeptFirst).arg(why));
        }
        raiseFileError(fileName, status);
    }
    // Only reached when the save succeeded. The unflushed folder's reason comes from the same
    // status code.
    if (status.folderUnflushed && unflushed)
        *unflushed = QString::fromStdString(os::describeSystemError(status.code).reason);
    return true;
}

FileIdentity userFileIdentity(const QString& fileName)
{
    FileIdentity identity;
    const FileStatus status = os::fileIdentity(nativePath(fileName), identity);
    if (status.failed())
        raiseFileError(fileName, status);
    return identity;
}

QString fullPath(const QString& fileName)
{
    // An absolute name is only normalised by QFileInfo and is never joined to the current folder.
    if (QDir::isAbsolutePath(fileName))
        return QFileInfo(fileName).absoluteFilePath();
    // The current folder by the name the system gives it now, byte for
    // byte; where it has none (it was removed), the last one it had.
    static QString lastFolder;
    int error = 0;
    const std::filesystem::path folder = os::currentFolder(error);
    // QDir::currentPath is asked only when no folder name has been recorded yet.
    if (!folder.empty())
        lastFolder = QDir::fromNativeSeparators(QString::fromStdU16String(os::exactText(folder)));
    else if (lastFolder.isEmpty())
        lastFolder = QDir::currentPath();
    // Joins the two with exactly one slash: "/home/u" and "a.txt" give "/home/u/a.txt", and "/"
    // and "a.txt" give "/a.txt".
    return lastFolder.endsWith(u'/') ? QString(lastFolder + fileName)
                                     : QString(lastFolder + u'/' + fileName);
}

QString linkTarget(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymbolicLink())
        return {};
    // canonicalFilePath is empty where the link leads nowhere that exists, so a broken link falls
    // back to its recorded target.
    const QString target = info.canonicalFilePath();
    return QDir::toNativeSeparators(target.isEmpty() ? info.symLinkTarget() : target);
}

bool isOrdinaryFile(const QString& path)
{
    // An empty path answers false without asking the OS layer.
    return !path.isEmpty() && os::isOrdinaryFile(nativePath(path));
}

QString fileTest(const QString& path)
{
    if (!isOrdinaryFile(path))
        return {};
    // Gives only the last part of the path: "/a/b/c.txt" gives "c.txt".
    return QFileInfo(path).fileName();
}

} // namespace velkor::platform
