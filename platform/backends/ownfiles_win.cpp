/*
 * Provides the same calls for Windows, where paths are native UTF-16 and caller paths pass through
 * systemPath before Win32 file calls. Folders are made with default security and are then only
 * checked to be a folder rather than a reparse point. Reads open the name without following a
 * reparse point and refuse devices, folders and non-disk handles before reading up to a limit.
 * Writes fill a new temporary, flush it and move it over the target with write-through, removing
 * the temporary on failure. Text conversions copy UTF-16 units unchanged, and file keys are
 * upper-cased.
 */
#include "platform/os/ownfiles.h"

#include "platform/backends/files/winfile.h"

#include <algorithm>
#include <vector>

#include <lmcons.h>

namespace velkor::os {

namespace {

using windows::Handle;
using windows::systemPath;

OwnStatus systemFailure(DWORD code)
{
    return {OwnStatus::System, static_cast<int>(code)};
}

// GetLastError has to be read straight after the failing call, before another call can change it.
OwnStatus lastFailure()
{
    return systemFailure(GetLastError());
}

// A folder of the user's, no link: the data folder under the user's own
// profile, which Windows keeps for them alone.
OwnStatus checkOwnFolder(const std::wstring& folder)
{
    // These are the attributes of the name itself, so a link or junction shows as a reparse point
    // rather than as its target.
    const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {OwnStatus::Link};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {OwnStatus::NotFolder};
    return {};
}

// Two calls: the first, with no buffer, returns the length needed, and the second fills the
// string; a length of 0 or less gives an empty string.
std::string toUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// A final path without the "\\?\" that GetFinalPathNameByHandleW puts first.
std::wstring withoutSystemPrefix(std::wstring path)
{
    // e.g. \\?\UNC\server\share becomes \\server\share and \\?\C:\dir becomes C:\dir; the UNC form
    // is tested first because it also starts with \\?\.
    if (path.starts_with(LR"(\\?\UNC\)"))
        return LR"(\\)" + path.substr(8);
    if (path.starts_with(LR"(\\?\)"))
        return path.substr(4);
    return path;
}

} // namespace

OwnStatus makeOwnFolder(const std::filesystem::path& folder, std::filesystem::path& where)
{
    where = folder;
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        // Any failure of GetFileAttributesW, not only a missing name, counts the path as missing.
        if (GetFileAttributesW(systemPath(at.native()).c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        // A null security argument gives the default, inherited from the parent;
        // ERROR_ALREADY_EXISTS, as when another process made it first, is let through.
        if (CreateDirectoryW(systemPath(made->native()).c_str(), nullptr) ||
            GetLastError() == ERROR_ALREADY_EXISTS)
            continue;
        where = *made;
        return lastFailure();
    }
    return checkOwnFolder(folder.native());
}

OwnStatus readOwnFile(const std::filesystem::path& path, std::uint64_t maxSize, std::string& bytes)
{
    bytes.clear();
    // Names that isDeviceName picks out are refused as not regular before any open.
    if (windows::isDeviceName(path.native()))
        return {OwnStatus::NotRegular};
    // The name itself, never where a link leads.
    const Handle file(CreateFileW(systemPath(path.native()).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!file.valid())
        return lastFailure();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return lastFailure();
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself, so its attributes show the reparse
    // point; FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so it can be refused next.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {OwnStatus::Link};
    // Any type other than disk, such as a pipe or character device, is refused.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(file.get()) != FILE_TYPE_DISK)
        return {OwnStatus::NotRegular};
    // e.g. nFileSizeHigh 1 and nFileSizeLow 0 give 4294967296 bytes.
    const std::uint64_t size =
        (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    if (size > maxSize)
        return {OwnStatus::TooLarge};
    // A System result passes its code on, and any other failure from readOpenFile is reported as
    // TooLarge.
    const FileStatus read = windows::readOpenFile(file.get(), size, maxSize, bytes);
    if (read.kind == FileStatus::System)
        return systemFailure(static_cast<DWORD>(read.code));
    if (read.failed())
        return {OwnStatus::TooLarge};
    return {};
}

OwnStatus writeOwnFile(const std::filesystem::path& path, const std::filesystem::path& temporary,
                       std::string_view bytes)
{
    const std::wstring temporaryName = systemPath(temporary.native());
    // CREATE_NEW fails if the temporary already exists, and share mode 0 keeps others from opening
    // it while it is written.
    const HANDLE file = CreateFileW(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastFailure();
    // Every step is checked: a write cut short by a full disk, a flush or a
    // close that reports a late failure.
    std::uint64_t written = 0;
    DWORD code = windows::writeAll(file, bytes, written);
    if (code == 0 && !FlushFileBuffers(file))
        code = GetLastError();
    // The handle is always closed, but its error is kept only when nothing failed before.
    if (!CloseHandle(file) && code == 0)
        code = GetLastError();
    // MOVEFILE_REPLACE_EXISTING lets the move replace the target, and MOVEFILE_WRITE_THROUGH
    // returns only once the move is on disk.
    if (code == 0 && !MoveFileExW(temporaryName.c_str(), systemPath(path.native()).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = GetLastError();
    if (code != 0) {
        DeleteFileW(temporaryName.c_str());
        return systemFailure(code);
    }
    return {};
}

OwnStatus removeOwnFile(const std::filesystem::path& path)
{
    if (!DeleteFileW(systemPath(path.native()).c_str())) {
        const DWORD code = GetLastError();
        // A missing file or folder counts as removed.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            return systemFailure(code);
    }
    return {};
}

OwnStatus renameOwnFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // An existing file at to is replaced.
    if (!MoveFileExW(systemPath(from.native()).c_str(), systemPath(to.native()).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        return lastFailure();
    return {};
}

std::filesystem::path currentFolder(int& error)
{
    error = 0;
    // The folder itself, asked for its final name: a drive that stands for
    // a folder, a short name or a link each give the one the folder has.
    const Handle folder(CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.valid()) {
        std::vector<wchar_t> name(MAX_PATH);
        for (;;) {
            // When the name fits, the call returns its length without the terminator; when it does
            // not, it returns the size needed with it; e.g. a 300-character name in a 260-unit
            // buffer returns 301, the buffer grows to 302, and the next call returns 300.
            const DWORD size = GetFinalPathNameByHandleW(folder.get(), name.data(),
                                                         static_cast<DWORD>(name.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            // A size of 0 is a failure, so the current directory is used instead.
            if (size == 0)
                break;
            if (size < name.size())
                return withoutSystemPrefix(std::wstring(name.data(), size));
            name.resize(size + 1);
        }
    }
    // Where the system cannot say, the long form of the name it was reached by.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring current(size, L'\0');
    if (size == 0 || GetCurrentDirectoryW(size, current.data()) == 0) {
        error = static_cast<int>(GetLastError());
        return {};
    }
    // The size counts the terminator, so one less is the text.
    current.resize(size - 1);
    // If the long name cannot be had, the name the folder was reached by is returned as it is.
    const DWORD longSize = GetLongPathNameW(current.c_str(), nullptr, 0);
    std::wstring longName(longSize, L'\0');
    if (longSize != 0 && GetLongPathNameW(current.c_str(), longName.data(), longSize) != 0) {
        longName.resize(longSize - 1);
        return longName;
    }
    return current;
}

std::string sameFileKey(const std::filesystem::path& fullPath)
{
    // Windows takes names that differ only in case for the same name.
    std::wstring name = fullPath.native();
    // Both separators become backslashes, so C:/a and C:\a give one key.
    std::replace(name.begin(), name.end(), L'/', L'\\');
    std::wstring upper(name.size(), L'\0');
    // The invariant locale keeps the key the same whatever the user's language; if the mapping
    // gives a different length, the name is kept as it is.
    if (!name.empty() &&
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                      static_cast<int>(name.size()), upper.data(), static_cast<int>(upper.size()),
                      nullptr, nullptr, 0) == static_cast<int>(name.size()))
        name = std::move(upper);
    return toUtf8(name);
}

std::u16string exactText(const std::filesystem::path& path)
{
    const std::wstring& units = path.native();
    // On Windows wchar_t holds UTF-16 units, so they are copied one for one, unpaired surrogates
    // included.
    return std::u16string(units.begin(), units.end());
}

std::filesystem::path fromExactText(std::u16string_view text)
{
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::string userName()
{
    wchar_t name[UNLEN + 1] = {};
    DWORD size = UNLEN + 1;
    // On success size counts the terminator, so size - 1 is the name; a failure gives "your user".
    if (!GetUserNameW(name, &size) || size == 0)
        return "your user";
    return toUtf8(std::wstring_view(name, size - 1));
}

} // namespace velkor::os
