/*
 * Windows versions of the same helpers. The codes they take and return are GetLastError values,
 * not errno. reasonText and raiseFileError map those codes to messages and error numbers, while
 * readUserFile builds its own Error texts and uses Qt's errorString when opening or reading fails.
 */
#include "error.h"
#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <io.h>
#include <string>
#include <windows.h>

namespace velkor::platform {

QString reasonText(int systemError)
{
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("file not found");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("permission denied");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("disk full");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("in use by another program");
    default:
        // Any unlisted code is shown by its number.
        return QStringLiteral("system error %1").arg(systemError);
    }
}

QByteArray readUserFile(const QString& fileName, qint64 maxSize)
{
    // The file's kind is checked by name before opening, so a folder or a non-regular file is
    // refused with its own reason rather than an open failure.
    const QFileInfo info(fileName);
    if (!info.exists())
        throw Error(Error::FileNotFound, fileName + QStringLiteral(": file not found"));
    if (info.isDir())
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": is a folder"));
    if (!info.isFile())
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": not a regular file"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::PathFileAccessError,
                    fileName + QStringLiteral(": ") + file.errorString());
    // The size reported at open time is checked first, before anything is read.
    if (file.size() > maxSize)
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": file too large"));
    // Reading at most maxSize + 1 bytes catches a file that grew after the size check. For
    // example, with maxSize 100 and a file grown to 150 bytes, 101 bytes are read and 101 > 100
    // raises too large.
    QByteArray data = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw Error(Error::PathFileAccessError,
                    fileName + QStringLiteral(": ") + file.errorString());
    if (data.size() > maxSize)
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": file too large"));
    return data;
}

void raiseFileError(const QString& fileName, int systemError)
{
    // Sharing and lock violations keep PathFileAccessError, even though their reason text is
    // distinct.
    int number = Error::PathFileAccessError;
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        number = Error::FileNotFound;
        break;
    case ERROR_ACCESS_DENIED:
        number = Error::PermissionDenied;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        number = Error::DiskFull;
        break;
    default:
        break;
    }
    throw Error(number, fileName + QStringLiteral(": ") + reasonText(systemError));
}

int replaceAccessError(const QString& fileName)
{
    // A read-only file may be renamed over, but the user marked it so that
    // it is not changed.
    const std::wstring path = QDir::toNativeSeparators(fileName).toStdWString();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Only the read-only attribute is checked. A missing name gives INVALID_FILE_ATTRIBUTES and so
    // 0, which lets the save create the file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return ERROR_ACCESS_DENIED;
    return 0;
}

int writeToDisk(QSaveFile& file, const QByteArray& bytes)
{
    const int fd = file.handle();
    // The C runtime descriptor from QSaveFile is turned into the Win32 handle that WriteFile and
    // FlushFileBuffers need. A negative descriptor is never passed to _get_osfhandle.
    const auto handle =
        fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB; 3 GiB goes out in
        // three calls when each completes.
        const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, qsizetype{1} << 30));
        DWORD done = 0;
        if (!WriteFile(handle, data, chunk, &done, nullptr))
            return static_cast<int>(GetLastError());
        // A successful call that wrote nothing would loop forever, so it is reported as a write
        // fault.
        if (done == 0)
            return ERROR_WRITE_FAULT;
        data += done;
        left -= done;
    }
    return FlushFileBuffers(handle) ? 0 : static_cast<int>(GetLastError());
}

} // namespace velkor::platform
