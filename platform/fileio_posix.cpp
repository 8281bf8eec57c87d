/*
 * POSIX versions of the file helpers, built directly on open, fstat, read, write and fsync.
 * readUserFile raises through raiseFileError, which takes the error number from errorNumberFor and
 * the text from reasonText for the same errno. replaceAccessError and writeToDisk return errno
 * values instead of raising, so the caller decides whether to pass them to raiseFileError.
 */
#include "error.h"
#include "fileio.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::platform {

namespace {

// Groups errno values into the program's error numbers. EISDIR, EROFS and any unlisted code fall
// to PathFileAccessError, so the number can be coarser than the reason text for the same code.
int errorNumberFor(int systemError)
{
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
        return Error::FileNotFound;
    case EACCES:
    case EPERM:
        return Error::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
        return Error::DiskFull;
    case EIO:
        return Error::DeviceIoError;
    default:
        return Error::PathFileAccessError;
    }
}

// Owns one descriptor and closes it when it leaves scope, so every throw in readUserFile after the
// open releases it. A negative value from a failed open is never closed, and copying is deleted so
// only one owner closes it.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void raiseFileError(const QString& fileName, int systemError)
{
    throw Error(errorNumberFor(systemError),
                fileName + QStringLiteral(": ") + reasonText(systemError));
}

QString reasonText(int systemError)
{
    switch (systemError) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("file not found");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EISDIR:
        return QStringLiteral("is a folder");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("disk full");
    case EIO:
        return QStringLiteral("input/output error");
    case EROFS:
        return QStringLiteral("read-only file system");
    default:
        // Unlisted codes take the C library's message, lowered to match the fixed texts.
        return QString::fromLocal8Bit(std::strerror(systemError)).toLower();
    }
}

QByteArray readUserFile(const QString& fileName, qint64 maxSize)
{
    const QByteArray path = QFile::encodeName(fileName);
    // An empty encoded name is reported as file not found rather than passed to open.
    if (path.isEmpty())
        raiseFileError(fileName, ENOENT);
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        raiseFileError(fileName, errno);

    using Status = struct stat;
    Status info{};
    if (::fstat(fd.get(), &info) != 0)
        raiseFileError(fileName, errno);
    // FIFOs, devices and sockets, which O_NONBLOCK lets open without waiting, are refused here
    // before any read.
    if (S_ISDIR(info.st_mode))
        raiseFileError(fileName, EISDIR);
    if (!S_ISREG(info.st_mode))
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": not a regular file"));
    if (info.st_size > maxSize)
        throw Error(Error::PathFileAccessError, fileName + QStringLiteral(": file too large"));

    // Read to the end, never past the limit, whatever the size said: the
    // file may grow or shrink while it is read.
    QByteArray data;
    // The buffer starts at the reported size and grows in 4096-byte steps capped at maxSize + 1.
    // Filling that extra byte proves the file is over the limit. For example, with maxSize 10000
    // and a reported size of 9000, the buffer fills at 9000 and grows to 10001; if that fills too,
    // the next pass raises too large. An empty file grows once, reads 0 and ends.
    data.resize(static_cast<qsizetype>(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= maxSize + 1)
                throw Error(Error::PathFileAccessError,
                            fileName + QStringLiteral(": file too large"));
            data.resize(std::min<qint64>(maxSize + 1, data.size() + 4096));
        }
        const ssize_t got =
            ::read(fd.get(), data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (got < 0) {
            // An interrupted read retries at the same offset.
            if (errno == EINTR)
                continue;
            raiseFileError(fileName, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    // Drops the unused tail of the last growth step.
    data.truncate(filled);
    return data;
}

int replaceAccessError(const QString& fileName)
{
    // Effective ids, as the kernel will check them; an immutable file answers
    // EPERM even to root.
    const QByteArray path = QFile::encodeName(fileName);
    // A missing file is no obstacle, because the save creates it.
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return errno;
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    // Creating the new file and renaming it inside the folder needs write and search permission on
    // the folder.
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

int writeToDisk(QSaveFile& file, const QByteArray& bytes)
{
    const int fd = file.handle();
    // The handle is negative when the save file is not open.
    if (fd < 0)
        return EBADF;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A short write is not an error by itself; the next write says why.
    while (left > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += done;
        left -= done;
    }
    // The fsync runs only after every byte is written; its failure is returned like a write
    // failure.
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace velkor::platform
