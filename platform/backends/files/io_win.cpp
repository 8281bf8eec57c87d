#include "platform/backends/files/wholefile.h"
#include "platform/backends/files/winfile.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace velkor::os {

namespace windows {

std::wstring systemPath(const std::wstring& path)
{
    // Folders take 12 characters less than files.
    constexpr std::size_t classicLimit = MAX_PATH - 12;
    // Shorter paths pass unchanged; from 248 characters on (MAX_PATH is 260) the absolute prefixed
    // form is used.
    if (path.size() < classicLimit)
        return path;
    return wholeSystemPath(path);
}

std::wstring wholeSystemPath(const std::wstring& path)
{
    // A path that already has the prefix is returned as is, so the prefix is never doubled.
    if (path.starts_with(LR"(\\?\)"))
        return path;
    std::error_code ignored;
    std::wstring full = std::filesystem::absolute(path, ignored).native();
    // Paths behind the prefix are taken literally, so the path is made absolute and forward
    // slashes become backslashes first: C:/maps/a.txt becomes \\?\C:\maps\a.txt.
    std::replace(full.begin(), full.end(), L'/', L'\\');
    // A network path keeps its server and share after the UNC form: \\srv\share\a becomes
    // \\?\UNC\srv\share\a.
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

// For example C:\maps\com1.txt gives COM1 and "nul .txt" gives NUL, both device names; CONSOLE and
// COM10 are not.
bool isDeviceName(std::wstring_view path)
{
    // As Windows reads it: trailing colons go, the name starts after the
    // last separator or drive colon, and ends before its first dot and any
    // spaces or colon before that.
    while (!path.empty() && path.back() == L':')
        path.remove_suffix(1);
    const std::size_t start = path.find_last_of(L"\\/:");
    std::wstring_view name = start == std::wstring_view::npos ? path : path.substr(start + 1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && (name.back() == L' ' || name.back() == L':'))
        name.remove_suffix(1);
    // The match ignores case: each character is upper-cased with towupper before the comparison.
    std::wstring upper(name);
    for (wchar_t& ch : upper)
        ch = static_cast<wchar_t>(std::towupper(ch));
    for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (upper == device)
            return true;
    }
    // COM and LPT count only with exactly one more character: a digit 0 to 9 or a superscript one,
    // two or three.
    if (upper.size() != 4 || (!upper.starts_with(L"COM") && !upper.starts_with(L"LPT")))
        return false;
    const wchar_t number = upper[3];
    return (number >= L'0' && number <= L'9') || number == L'\u00b9' || number == L'\u00b2' ||
           number == L'\u00b3';
}

// A folder is reported as such; anything else carrying the device attribute is not a regular file.
FileStatus kindOf(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return problem(FileStatus::IsFolder);
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return problem(FileStatus::NotRegular);
    return ok();
}

FileStatus openForReading(const std::wstring& path, std::uint64_t maxSize, Handle& file,
                          std::uint64_t& size)
{
    const std::wstring name = systemPath(path);
    // The attributes are read before opening, so a folder or device at the name is turned away
    // without a handle to it.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (const FileStatus kind = kindOf(attributes); kind.failed())
        return kind;
    // Sharing read, write and delete lets other programs go on using the file while it is read.
    file.reset(CreateFileW(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastError();
    // Whatever was opened must be a disk file; a pipe or character device reached through the name
    // is refused.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return problem(FileStatus::NotRegular);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.get(), &length))
        return lastError();
    size = static_cast<std::uint64_t>(length.QuadPart);
    // A file over maxSize is refused before any byte is read.
    if (size > maxSize)
        return problem(FileStatus::TooLarge);
    return ok();
}

FileStatus readOpenFile(HANDLE file, std::uint64_t size, std::uint64_t maxSize, std::string& bytes)
{
    return readToEnd(bytes, size, maxSize,
                     [file](char* buffer, std::size_t room, int& error) -> long long {
                         DWORD got = 0;
                         // Each ReadFile asks for at most 2^30 bytes, which fits the DWORD count;
                         // a successful call returns its count, zero at the end of the file.
                         const auto chunk =
                             static_cast<DWORD>(std::min<std::size_t>(room, std::size_t{1} << 30));
                         if (!ReadFile(file, buffer, chunk, &got, nullptr)) {
                             error = static_cast<int>(GetLastError());
                             return -1;
                         }
                         return got;
                     });
}

DWORD writeAll(HANDLE file, std::string_view bytes, std::uint64_t& written)
{
    return static_cast<DWORD>(
        writeWhole(bytes, written, ERROR_WRITE_FAULT,
                   [file](const char* data, std::size_t count, int& error) -> long long {
                       // Writes are cut to 2^30 bytes a call the same way, and a failed call
                       // returns -1 with the Windows error.
                       const auto chunk =
                           static_cast<DWORD>(std::min<std::size_t>(count, std::size_t{1} << 30));
                       DWORD done = 0;
                       if (!WriteFile(file, data, chunk, &done, nullptr)) {
                           error = static_cast<int>(GetLastError());
                           return -1;
                       }
                       return done;
                   }));
}

// Moves the file pointer to size and ends the file there, which grows or shrinks it and leaves the
// pointer at the new end; returns 0 or the Windows error.
DWORD endAt(HANDLE file, std::uint64_t size)
{
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return GetLastError();
    return 0;
}

bool identityOf(HANDLE file, FileIdentity& identity, DWORD* links)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information))
        return false;
    identity.volume = information.dwVolumeSerialNumber;
    // The index comes as two 32-bit halves, joined high then low into one 64-bit number.
    identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    // The link count is filled in only when a place for it is given.
    if (links)
        *links = information.nNumberOfLinks;
    return true;
}

} // namespace windows

using namespace windows;

FileStatus readNamedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes)
{
    // A device's name is no file, whatever the folder holds: CON would wait
    // for typed input.
    if (isDeviceName(path.native()))
        return problem(FileStatus::NotRegular);
    Handle file;
    std::uint64_t size = 0;
    if (const FileStatus opened = openForReading(path.native(), maxSize, file, size);
        opened.failed())
        return opened;
    // The read uses the size found while opening, under the same limit.
    return readOpenFile(file.get(), size, maxSize, bytes);
}

// Windows lets a program flush no folder; the move of a new file is written
// through.
int flushFolder(const std::filesystem::path&)
{
    return 0;
}

bool isOrdinaryFile(const std::filesystem::path& path)
{
    if (path.empty() || isDeviceName(path.native()))
        return false;
    const DWORD attributes = GetFileAttributesW(systemPath(path.native()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // Unlike the POSIX check, which turns away dot names, hidden and system files are what is not
    // ordinary here; unreadable attributes give false as well.
    constexpr DWORD notOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (attributes & notOrdinary) == 0;
}

FileStatus fileIdentity(const std::filesystem::path& path, FileIdentity& identity)
{
    identity = {};
    // An empty path gives the same not-found code as noSuchFile on Windows.
    if (path.empty())
        return systemError(ERROR_FILE_NOT_FOUND);
    if (isDeviceName(path.native()))
        return problem(FileStatus::NotRegular);
    // No access but to the attributes, sharing everything, so that asking
    // never gets in the way of another program; a link is followed to the
    // file it names, and a folder opens too.
    const Handle file(CreateFileW(systemPath(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return lastError();
    // The handle only lends itself to the query; the identity comes from the file it reached,
    // after any link.
    if (!identityOf(file.get(), identity))
        return lastError();
    return ok();
}

} // namespace velkor::os
