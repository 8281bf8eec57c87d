#include "platform/backends/leftovers.h"
#include "platform/backends/overwrite.h"
#include "platform/backends/readtoend.h"
#include "platform/backends/savepolicy.h"
#include "platform/os/errornumbers.h"
#include "platform/os/files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace velkor::os {

namespace {

FileStatus ok()
{
    return {};
}
FileStatus systemError(DWORD code)
{
    return {FileStatus::System, static_cast<int>(code)};
}
FileStatus lastError()
{
    return systemError(GetLastError());
}
FileStatus problem(FileStatus::Kind kind)
{
    return {kind, 0};
}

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

FileStatus kindOf(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return problem(FileStatus::IsFolder);
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return problem(FileStatus::NotRegular);
    return ok();
}

// Opens an existing file for reading, as other programs may still read and
// write it, and checks that it is a file on a disk within the limit.
FileStatus openForReading(const std::wstring& path, std::uint64_t maxSize, Handle& file,
                          std::uint64_t& size)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (const FileStatus kind = kindOf(attributes); kind.failed())
        return kind;
    file.reset(CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastError();
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return problem(FileStatus::NotRegular);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.get(), &length))
        return lastError();
    size = static_cast<std::uint64_t>(length.QuadPart);
    if (size > maxSize)
        return problem(FileStatus::TooLarge);
    return ok();
}

// Writes from the file's current position, and counts what went: 0 or the
// system's error code.
DWORD writeAll(HANDLE file, std::string_view bytes, std::uint64_t& written)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    written = 0;
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 30));
        DWORD done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr))
            return GetLastError();
        if (done == 0)
            return ERROR_WRITE_FAULT;
        data += done;
        left -= done;
        written += done;
    }
    return 0;
}

FileStatus writeAll(HANDLE file, std::string_view bytes)
{
    std::uint64_t written = 0;
    if (const DWORD code = writeAll(file, bytes, written))
        return systemError(code);
    return ok();
}

DWORD endAt(HANDLE file, std::uint64_t size)
{
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return GetLastError();
    return 0;
}

// The steps of a save in place on an open file, as overwrite() takes them.
class InPlaceFile
{
public:
    InPlaceFile(HANDLE file, std::uint64_t oldSize) : m_file(file), m_oldSize(oldSize) {}

    // The end of the file is set first where the notes grow.
    int reserve(std::uint64_t size)
    {
        return size > m_oldSize ? static_cast<int>(endAt(m_file, size)) : 0;
    }
    int length(std::uint64_t& size)
    {
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(m_file, &length))
            return static_cast<int>(GetLastError());
        size = static_cast<std::uint64_t>(length.QuadPart);
        return 0;
    }
    int writeFromStart(std::string_view bytes, std::uint64_t& written)
    {
        written = 0;
        const LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
            return static_cast<int>(GetLastError());
        return static_cast<int>(writeAll(m_file, bytes, written));
    }
    int setLength(std::uint64_t size) { return static_cast<int>(endAt(m_file, size)); }
    int flush() { return FlushFileBuffers(m_file) ? 0 : static_cast<int>(GetLastError()); }

private:
    HANDLE m_file;
    std::uint64_t m_oldSize;
};

// Writes over the file itself, so everything attached to it stays.
FileStatus saveInPlace(const std::wstring& path, std::string_view bytes, std::uint64_t maxSize)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastError();
    // The old bytes, to write back if the save fails part way.
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.get(), &length))
        return lastError();
    std::string old;
    FileStatus read = readToEnd(old, static_cast<std::uint64_t>(length.QuadPart), maxSize,
                                [&file](char* buffer, std::size_t room, int& error) -> long long {
                                    DWORD got = 0;
                                    const auto chunk = static_cast<DWORD>(
                                        std::min<std::size_t>(room, std::size_t{1} << 30));
                                    if (!ReadFile(file.get(), buffer, chunk, &got, nullptr)) {
                                        error = static_cast<int>(GetLastError());
                                        return -1;
                                    }
                                    return got;
                                });
    if (read.failed()) {
        read.unread = true;
        return read;
    }
    InPlaceFile inPlace(file.get(), old.size());
    return overwrite(inPlace, old, bytes);
}

std::wstring folderOf(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::wstring nameOf(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool inTemporaryRun(wchar_t ch)
{
    return ch >= L'0' && ch <= L'9';
}

// Removes the temporary files that earlier saves of the file left in the
// folder when they were cut short: only this program's own names for it,
// only files (no folders or links), and only old ones.
void removeLeftOvers(const std::wstring& folder, const std::wstring& name)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\~" + name + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    constexpr std::uint64_t ticksPerSecond = 10000000;
    do {
        const std::uint64_t written = ticks(found.ftLastWriteTime);
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !isSaveTemporary<wchar_t>(found.cFileName, name, L'~', 1, 10, inTemporaryRun) ||
            written > ticks(now) || ticks(now) - written < leftOverSeconds * ticksPerSecond)
            continue;
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Writes a new file beside the old one and puts it in the old one's place:
// ReplaceFileW keeps the old file's ACLs and streams, and the new file is
// given the old one's attributes (hidden, system, archive, not indexed)
// before, since not every ReplaceFileW carries them over.
// Declines when the folder does not let a new file be made.
ReplaceResult saveByReplacing(const std::wstring& path, bool exists, std::string_view bytes)
{
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    static std::minstd_rand random{std::random_device{}()};
    const std::wstring folder = folderOf(path);
    removeLeftOvers(folder, nameOf(path));
    Handle file;
    std::wstring tempPath;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        tempPath = folder + L"\\~" + nameOf(path) + L"." + std::to_wstring(random()) + L".tmp";
        file.reset(CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (exists && code == ERROR_ACCESS_DENIED)
            return {ReplaceResult::Declined};
        if (code == ERROR_PATH_NOT_FOUND)
            return failed(problem(FileStatus::FolderGone));
        return failed(systemError(code));
    }
    // Removes the new file when the save stops short of putting it in place.
    // Its handle goes first: it was opened without sharing, and Windows
    // deletes no file that is open so.
    struct Remover
    {
        Handle& file;
        std::wstring path;
        ~Remover()
        {
            if (path.empty())
                return;
            file.reset();
            DeleteFileW(path.c_str());
        }
    } remover{file, tempPath};

    if (const FileStatus written = writeAll(file.get(), bytes); written.failed())
        return failed(written);
    if (!FlushFileBuffers(file.get()))
        return failed(lastError());
    file.reset();
    if (exists) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept) &&
            !SetFileAttributesW(tempPath.c_str(), attributes & kept))
            return failed(lastError());
        if (!ReplaceFileW(path.c_str(), tempPath.c_str(), nullptr, 0, nullptr, nullptr))
            return failed(lastError());
    } else if (!MoveFileExW(tempPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return failed(lastError());
    }
    remover.path.clear();
    return {ReplaceResult::Saved};
}

// The steps of a save, as saveWithPolicy() takes them.
class WindowsSave
{
public:
    WindowsSave(const std::filesystem::path& path, std::uint64_t maxSize)
        : m_path(path), m_maxSize(maxSize)
    {
    }

    FileStatus look(SaveTarget& target)
    {
        if (m_path.empty())
            return systemError(ERROR_FILE_NOT_FOUND);
        // ReplaceFileW wants whole paths (a bare name fails with
        // ERROR_DIRECTORY), and so does the folder of the new file.
        std::error_code ignored;
        m_target = std::filesystem::absolute(m_path, ignored).native();
        const DWORD attributes = GetFileAttributesW(m_target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND)
                return systemError(code);
            return ok();
        }
        if (const FileStatus kind = kindOf(attributes); kind.failed())
            return kind;
        // The user marked the file so that it is not changed.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return problem(FileStatus::ReadOnly);

        Handle reader;
        std::uint64_t size = 0;
        if (const FileStatus readable = openForReading(m_target, m_maxSize, reader, size);
            readable.failed()) {
            target.unreadable = true;
            return readable;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        target.exists = true;
        target.keepInPlace = GetFileInformationByHandle(reader.get(), &information) &&
                             information.nNumberOfLinks > 1;
        return ok();
    }

    ReplaceResult replace(std::string_view bytes, bool exists)
    {
        return saveByReplacing(m_target, exists, bytes);
    }

    FileStatus writeInPlace(std::string_view bytes)
    {
        return saveInPlace(m_target, bytes, m_maxSize);
    }

    // Windows lets a program flush no folder; the move of a new file is
    // written through.
    FileStatus flushFolder() { return ok(); }

private:
    std::filesystem::path m_path;
    std::uint64_t m_maxSize;
    std::wstring m_target;
};

} // namespace

FileStatus readFileBytes(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes)
{
    bytes.clear();
    if (path.empty())
        return systemError(ERROR_FILE_NOT_FOUND);
    Handle file;
    std::uint64_t size = 0;
    if (const FileStatus opened = openForReading(path.native(), maxSize, file, size);
        opened.failed())
        return opened;
    return readToEnd(bytes, size, maxSize,
                     [&file](char* buffer, std::size_t room, int& error) -> long long {
                         DWORD got = 0;
                         const auto chunk =
                             static_cast<DWORD>(std::min<std::size_t>(room, std::size_t{1} << 30));
                         if (!ReadFile(file.get(), buffer, chunk, &got, nullptr)) {
                             error = static_cast<int>(GetLastError());
                             return -1;
                         }
                         return got;
                     });
}

FileStatus saveFileBytes(const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t maxSize, SaveWay& way)
{
    WindowsSave steps(path, maxSize);
    return saveWithPolicy(steps, bytes, way);
}

bool isOrdinaryFile(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    constexpr DWORD notOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (attributes & notOrdinary) == 0;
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

FileStatus fileIdentity(const std::filesystem::path& path, FileIdentity& identity)
{
    identity = {};
    if (path.empty())
        return {FileStatus::System, ERROR_FILE_NOT_FOUND};
    // No access but to the attributes, sharing everything, so that asking
    // never gets in the way of another program; a link is followed to the
    // file it names, and a folder opens too.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {FileStatus::System, static_cast<int>(GetLastError())};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information);
    const DWORD code = known ? 0 : GetLastError();
    CloseHandle(file);
    if (!known)
        return {FileStatus::System, static_cast<int>(code)};
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return {};
}

} // namespace velkor::os
