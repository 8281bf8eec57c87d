/*
 * Ties Windows error codes to the program's Words and text: a missing name reports as
 * ERROR_FILE_NOT_FOUND, sharing and lock violations as the file being in use, and read, write and
 * CRC faults as input/output errors.
 */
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
        {ERROR_FILE_NOT_FOUND, Words::FileNotFound},
        {ERROR_PATH_NOT_FOUND, Words::FileNotFound},
        {ERROR_ACCESS_DENIED, Words::PermissionDenied},
        {ERROR_WRITE_PROTECT, Words::WriteProtected},
        {ERROR_DISK_FULL, Words::DiskFull},
        {ERROR_HANDLE_DISK_FULL, Words::DiskFull},
        {ERROR_SHARING_VIOLATION, Words::InUse},
        {ERROR_LOCK_VIOLATION, Words::InUse},
        {ERROR_USER_MAPPED_FILE, Words::InUse},
        {ERROR_WRITE_FAULT, Words::InputOutputError},
        {ERROR_READ_FAULT, Words::InputOutputError},
        {ERROR_CRC, Words::InputOutputError},
    };
    return table;
}

std::string systemErrorText(int code)
{
    // No system message is looked up; code 1234 reads as "system error 1234".
    return "system error " + std::to_string(code);
}

} // namespace velkor::os
