#include "platform/backends/files/paths.h"
#include "platform/os/files.h"

#include <windows.h>

#include <string>

namespace velkor::os {

FileStatus noSuchFile()
{
    return {FileStatus::System, ERROR_FILE_NOT_FOUND};
}

std::span<const SystemErrorEntry> systemErrorTable()
{
    static constexpr SystemErrorEntry table[] = {
        {ERROR_FILE_NOT_FOUND, FileNotFound, "file not found"},
        {ERROR_PATH_NOT_FOUND, FileNotFound, "file not found"},
        {ERROR_ACCESS_DENIED, PermissionDenied, "permission denied"},
        {ERROR_WRITE_PROTECT, PermissionDenied, "the disk is write-protected"},
        {ERROR_DISK_FULL, DiskFull, "disk full"},
        {ERROR_HANDLE_DISK_FULL, DiskFull, "disk full"},
        {ERROR_SHARING_VIOLATION, PathFileAccessError, "in use by another program"},
        {ERROR_LOCK_VIOLATION, PathFileAccessError, "in use by another program"},
        {ERROR_USER_MAPPED_FILE, PathFileAccessError, "in use by another program"},
        {ERROR_WRITE_FAULT, DeviceIoError, "input/output error"},
        {ERROR_READ_FAULT, DeviceIoError, "input/output error"},
        {ERROR_CRC, DeviceIoError, "input/output error"},
    };
    return table;
}

std::string systemErrorText(int code)
{
    return "system error " + std::to_string(code);
}

} // namespace velkor::os
