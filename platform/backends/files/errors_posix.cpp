/*
 * Ties POSIX errno values to the program's Words and to text: a missing name reports as ENOENT,
 * and several codes share one word, such as ENOSPC and EDQUOT both meaning a full disk.
 */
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
        {ENOENT, Words::FileNotFound},     {ENOTDIR, Words::FileNotFound},
        {EACCES, Words::PermissionDenied}, {EPERM, Words::PermissionDenied},
        {EISDIR, Words::IsFolder},         {ENOSPC, Words::DiskFull},
        {EDQUOT, Words::DiskFull},         {EFBIG, Words::TooLargeForFileSystem},
        {EIO, Words::InputOutputError},    {EROFS, Words::ReadOnlyFileSystem},
        {ETXTBSY, Words::InUse},
    };
    return table;
}

std::string systemErrorText(int code)
{
    std::string text = std::strerror(code);
    // Each byte goes through unsigned char, since tolower on a negative char is undefined; only
    // single-byte letters change case.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

} // namespace velkor::os
