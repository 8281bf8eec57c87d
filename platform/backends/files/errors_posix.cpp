#include "platform/backends/files/paths.h"
#include "platform/os/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace velkor::os {

FileStatus noSuchFile()
{
    return {FileStatus::System, ENOENT};
}

std::span<const SystemErrorEntry> systemErrorTable()
{
    static constexpr SystemErrorEntry table[] = {
        {ENOENT, FileNotFound, "file not found"},
        {ENOTDIR, FileNotFound, "file not found"},
        {EACCES, PermissionDenied, "permission denied"},
        {EPERM, PermissionDenied, "permission denied"},
        {EISDIR, PathFileAccessError, "is a folder"},
        {ENOSPC, DiskFull, "disk full"},
        {EDQUOT, DiskFull, "disk full"},
        {EFBIG, DiskFull, "file too large for the file system"},
        {EIO, DeviceIoError, "input/output error"},
        {EROFS, PermissionDenied, "read-only file system"},
        {EAGAIN, PathFileAccessError, "changed while it was being saved"},
        {ETXTBSY, PathFileAccessError, "in use by another program"},
    };
    return table;
}

std::string systemErrorText(int code)
{
    std::string text = std::strerror(code);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

} // namespace velkor::os
