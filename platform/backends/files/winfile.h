#pragma once

#include "platform/backends/files/paths.h"
#include "platform/backends/files/savepolicy.h"
#include "platform/os/files.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The Windows file backend's own helpers, shared by its files: reading,
// replacing, writing in place, and the save's steps.
namespace velkor::os::windows {

inline constexpr std::wstring_view separators = L"\\/";

inline std::wstring folderOf(const std::wstring& path)
{
    return os::folderOf(path, separators);
}
inline std::wstring nameOf(const std::wstring& path)
{
    return os::nameOf(path, separators);
}

inline FileStatus systemError(DWORD code)
{
    return {FileStatus::System, static_cast<int>(code)};
}
inline FileStatus lastError()
{
    return systemError(GetLastError());
}

// The name to give the system's file functions: a path too long for the
// classic limit of 260 characters is made whole and given the "\\?\" form,
// which every function here takes up to 32,767 characters.
std::wstring systemPath(const std::wstring& path);
// The "\\?\" form of a path whatever its length, in which the system takes
// every name as it is: a folder named like a device (CON, NUL) is that
// folder, where ReplaceFileW would take it for the device.
std::wstring wholeSystemPath(const std::wstring& path);

class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

FileStatus kindOf(DWORD attributes);

// Whether the last part of a path is a name Windows keeps for a device (CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$), alone or before
// an extension: in any folder, such a name opens the device, never a file.
bool isDeviceName(std::wstring_view path);

// Opens an existing file for reading, as other programs may still read and
// write it, and checks that it is a file on a disk within the limit.
FileStatus openForReading(const std::wstring& path, std::uint64_t maxSize, Handle& file,
                          std::uint64_t& size);

// Reads an open file from its current position to its end, starting from
// size, never past maxSize.
FileStatus readOpenFile(HANDLE file, std::uint64_t size, std::uint64_t maxSize, std::string& bytes);

// Writes from the file's current position, and counts what went: 0 or the
// system's error code.
DWORD writeAll(HANDLE file, std::string_view bytes, std::uint64_t& written);

// Makes the file end at size.
DWORD endAt(HANDLE file, std::uint64_t size);

// The file an open handle is, as fileIdentity() tells it.
bool identityOf(HANDLE file, FileIdentity& identity, DWORD* links = nullptr);

// Writes a new file beside the old one and puts it in the old one's place
// (see replace_win.cpp).
ReplaceResult saveByReplacing(const std::wstring& path, bool exists, std::string_view bytes,
                              const std::function<FileStatus()>& confirm);

// Writes over the file itself (see inplace_win.cpp), once confirm(), given
// the file's identity and old bytes, says it is the file the save expects.
using ConfirmOld = std::function<FileStatus(const FileIdentity&, std::string_view)>;
FileStatus saveInPlace(const std::wstring& path, std::uint64_t maxSize, std::string_view bytes,
                       OldBytesKeeper* keeper, const ConfirmOld& confirm);

} // namespace velkor::os::windows
