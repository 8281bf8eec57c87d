#include "platform/backends/files/leftovers.h"
#include "platform/backends/files/winfile.h"

#include <random>

namespace velkor::os::windows {

namespace {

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
    const HANDLE search =
        FindFirstFileW(systemPath(folder + L"\\~" + name + L".velkor-*.tmp").c_str(), &found);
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
        DeleteFileW(systemPath(folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

// Writes a new file beside the old one and puts it in the old one's place:
// ReplaceFileW keeps the old file's ACLs and streams, and the new file is
// given the old one's attributes (hidden, system, archive, not indexed)
// before, since not every ReplaceFileW carries them over. A new name is
// taken only where nothing has it. Declines when the folder does not let a
// new file be made.
ReplaceResult saveByReplacing(const std::wstring& path, bool exists, std::string_view bytes,
                              const std::function<FileStatus()>& confirm)
{
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    static std::minstd_rand random{std::random_device{}()};
    const std::wstring folder = folderOf(path);
    const std::wstring target = wholeSystemPath(path);
    removeLeftOvers(folder, nameOf(path));
    Handle file;
    std::wstring tempPath;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        tempPath = systemPath(folder + L"\\~" + nameOf(path) + L".velkor-" +
                              std::to_wstring(random()) + L".tmp");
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

    std::uint64_t written = 0;
    if (const DWORD code = writeAll(file.get(), bytes, written))
        return failed(systemError(code));
    if (!FlushFileBuffers(file.get()))
        return failed(lastError());
    file.reset();
    // Another program may have written the file while the new one was
    // written and flushed: that is looked at last, right before the name
    // changes hands.
    if (const FileStatus confirmed = confirm(); confirmed.failed())
        return failed(confirmed);
    if (exists) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept) &&
            !SetFileAttributesW(tempPath.c_str(), attributes & kept))
            return failed(lastError());
        if (!ReplaceFileW(target.c_str(), tempPath.c_str(), nullptr, 0, nullptr, nullptr))
            return failed(lastError());
    } else if (!MoveFileExW(tempPath.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return failed(problem(FileStatus::Changed));
        return failed(systemError(code));
    }
    remover.path.clear();
    return {ReplaceResult::Saved};
}

} // namespace velkor::os::windows
