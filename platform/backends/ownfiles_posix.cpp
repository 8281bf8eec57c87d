/*
 * Keeps a user's private folders and files on POSIX systems. Missing folders are made with
 * owner-only mode, and the final folder is then opened and checked: it must not be a link, must be
 * owned by the effective user, and is narrowed to mode 0700. Files are opened with O_NOFOLLOW and
 * checked through the open descriptor, so a link at the name is reported rather than followed.
 * Writes go to a new temporary that is synced and renamed over the target. exactText and
 * fromExactText turn path bytes into UTF-16 and back, keeping bytes that are not valid UTF-8.
 */
#include "platform/os/ownfiles.h"

#include "platform/backends/files/posixfile.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::os {

namespace {

using posix::Descriptor;
using posix::Stat;

OwnStatus systemFailure(int code)
{
    return {OwnStatus::System, code};
}

// Looks the name up with the reentrant getpwuid_r in a 16384-byte buffer; if the lookup fails or
// finds no entry, the number stands in, e.g. "user 1001".
std::string nameOfUser(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

// Reports something owned by another user and names that owner.
OwnStatus notYours(const Stat& info)
{
    return {OwnStatus::NotYours, 0, nameOfUser(info.st_uid)};
}

// What is at the name, looked at without following a link: the user's own
// folder, closed to others, or why not.
OwnStatus checkOwnFolder(const std::string& folder)
{
    // Opened without following a link, so that the mode is set on this
    // very folder, never on one a link leads to.
    Descriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // When the open fails, errno is saved before lstat can overwrite it; lstat then tells a link
    // (refused by O_NOFOLLOW) or a non-folder (refused by O_DIRECTORY) apart from other failures.
    if (fd.get() < 0) {
        const int code = errno;
        Stat info{};
        if (::lstat(folder.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                return {OwnStatus::Link};
            if (!S_ISDIR(info.st_mode))
                return {OwnStatus::NotFolder};
        }
        // Anything else, a missing name included, carries the open's own error code.
        return systemFailure(code);
    }
    Stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return systemFailure(errno);
    // Ownership is compared with the effective user, whose rights the process acts with.
    if (info.st_uid != ::geteuid())
        return notYours(info);
    // All 12 permission bits are compared, so set-id and sticky bits count as a difference too;
    // e.g. 0755 is changed to 0700, while 0700 needs no call.
    if ((info.st_mode & 07777) != S_IRWXU && ::fchmod(fd.get(), S_IRWXU) != 0)
        return systemFailure(errno);
    return {};
}

} // namespace

// where names the path the result concerns: the folder on success, or the folder that could not be
// made, or its parent.
OwnStatus makeOwnFolder(const std::filesystem::path& folder, std::filesystem::path& where)
{
    where = folder;
    // The folders that are missing, from the top down, each made for the
    // user alone: the file mode mask can only take permissions away.
    std::vector<std::filesystem::path> missing;
    // Walks upward until some name exists, and lstat counts a link as existing; e.g. for
    // /home/a/x/y with only /home/a present, missing holds y's path, then x's.
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        Stat info{};
        if (::lstat(at.c_str(), &info) == 0)
            break;
        missing.push_back(at);
        // At the root the parent is the path itself, so the walk would never end.
        if (at == at.parent_path())
            break;
    }
    // Made from the top down, because mkdir makes only the last name; EEXIST is let through, since
    // the final folder is checked afterward anyway.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), S_IRWXU) == 0 || errno == EEXIST)
            continue;
        const int code = errno;
        where = made->parent_path();
        Stat above{};
        // Refused access under a folder owned by someone else is reported with where on that
        // parent and the owner's name; any other failure leaves where on the folder that was not
        // made.
        if (code == EACCES && ::stat(where.c_str(), &above) == 0 && above.st_uid != ::geteuid())
            return notYours(above);
        where = *made;
        return systemFailure(code);
    }
    // Even a folder made just now is checked, which also catches an existing name that is a link,
    // a file or someone else's.
    return checkOwnFolder(folder.native());
}

OwnStatus readOwnFile(const std::filesystem::path& path, std::uint64_t maxSize, std::string& bytes)
{
    bytes.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO and O_NOCTTY keeps a terminal from becoming
    // the controlling one; the file type is checked only after the open.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int code = errno;
        Stat info{};
        // With O_NOFOLLOW, ELOOP can mean the last name is a link, but it also comes from too many
        // links along the path, so lstat confirms it before Link is reported.
        if (code == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return {OwnStatus::Link};
        return systemFailure(code);
    }
    Stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return systemFailure(errno);
    if (!S_ISREG(info.st_mode))
        return {OwnStatus::NotRegular};
    if (info.st_uid != ::geteuid())
        return notYours(info);
    // The size is checked before any byte is read, so an oversized file is never loaded.
    if (static_cast<std::uint64_t>(info.st_size) > maxSize)
        return {OwnStatus::TooLarge};
    // The file may grow while it is read: never more than the limit.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // Reads up to the size fstat gave: EINTR retries, and an early end of file, from a file that
    // shrank, stops with what was read.
    while (got < bytes.size()) {
        const ssize_t done = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return systemFailure(errno);
        if (done == 0)
            break;
        got += static_cast<std::size_t>(done);
    }
    bytes.resize(got);
    char more = 0;
    // One more byte tests whether the file grew past its fstat size; any such growth counts as
    // TooLarge, whatever maxSize is.
    if (::read(fd.get(), &more, 1) > 0)
        return {OwnStatus::TooLarge};
    return {};
}

// The temporary must not exist yet: O_CREAT with O_EXCL fails on any existing name, a link
// included, and the file is made with mode 0600.
OwnStatus writeOwnFile(const std::filesystem::path& path, const std::filesystem::path& temporary,
                       std::string_view bytes)
{
    Descriptor fd(::open(temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (fd.get() < 0)
        return systemFailure(errno);
    // Every step is checked: a write cut short by a full disk or the file
    // size limit, a flush or a close that reports a late failure.
    std::uint64_t written = 0;
    int code = posix::writeAll(fd.get(), bytes, written);
    if (code == 0 && ::fsync(fd.get()) != 0)
        code = errno;
    // The close always runs, but its code is kept only when nothing failed before it.
    if (const int closed = fd.close(); code == 0)
        code = closed;
    // rename replaces the target in one step, so a reader sees either the old or the new whole
    // content.
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        code = errno;
    // On any failure the temporary is removed, and the target is changed only if rename succeeded.
    if (code != 0) {
        ::unlink(temporary.c_str());
        return systemFailure(code);
    }
    // Its name too must outlive a power cut.
    if (const int synced = posix::syncFolder(path.parent_path().native()); synced != 0)
        return systemFailure(synced);
    return {};
}

OwnStatus removeOwnFile(const std::filesystem::path& path)
{
    // A name that is already gone counts as removed, so removing twice is not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return systemFailure(errno);
    return {};
}

OwnStatus renameOwnFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return systemFailure(errno);
    return {};
}

// On failure, error holds errno and the path is empty; on success error is 0.
std::filesystem::path currentFolder(int& error)
{
    error = 0;
    // As long as it takes: folders may be deeper than any fixed limit.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::filesystem::path(std::string(buffer.data()));
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
        // ERANGE means the buffer was too small, so it doubles, e.g. from 4096 to 8192 where
        // PATH_MAX is 4096, until the path fits.
        buffer.resize(buffer.size() * 2);
    }
}

// POSIX compares names byte for byte, so the path's own bytes serve as the key.
std::string sameFileKey(const std::filesystem::path& fullPath)
{
    return fullPath.native();
}

// Bytes that are no part of valid UTF-8 go as the units 0xDC80 to 0xDCFF, which
// valid UTF-16 holds only as the second half of a pair.
std::u16string exactText(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    std::u16string text;
    text.reserve(bytes.size());
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        char32_t point = 0;
        char32_t least = 0;
        // A lead byte of 0x80 to 0xBF, or 0xF8 and above, leaves length at 0 and so counts as
        // invalid.
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            point = lead & 0x1f;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            point = lead & 0x0f;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        }
        // A sequence cut off by the end of the string is invalid too.
        bool valid = length > 0 && at + length <= bytes.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            valid = (byte(at + i) & 0xc0) == 0x80;
            point = (point << 6) | (byte(at + i) & 0x3f);
        }
        // Overlong forms (e.g. C0 80 gives 0, below least 0x80), values past 0x10FFFF and encoded
        // surrogates are refused, so each point has one accepted spelling and the round trip stays
        // exact.
        valid = valid && point >= least && point <= 0x10ffff && (point < 0xd800 || point > 0xdfff);
        if (!valid) {
            // Only the lead byte is mapped, and the scan moves on by one, so the bytes after it
            // are tried again on their own; an invalid lead is always 0x80 or more, so e.g. 0xFF
            // becomes 0xDCFF.
            text.push_back(static_cast<char16_t>(0xdc00 + lead));
            ++at;
            continue;
        }
        // e.g. U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            text.push_back(static_cast<char16_t>(0xd800 + (point >> 10)));
            text.push_back(static_cast<char16_t>(0xdc00 + (point & 0x3ff)));
        } else {
            text.push_back(static_cast<char16_t>(point));
        }
        at += length;
    }
    return text;
}

std::filesystem::path fromExactText(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    const auto put = [&](unsigned value) { bytes.push_back(static_cast<char>(value)); };
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        // Units 0xDC80 to 0xDCFF go back to the raw byte, e.g. 0xDCFF to 0xFF; they are tested
        // before pairs because such a unit can only be a second half.
        if (point >= 0xdc80 && point <= 0xdcff) {
            put(point - 0xdc00);
            continue;
        }
        // A high half followed by a low half joins into one point; any lone half falls through and
        // is written as three bytes, like other units below 0x10000.
        if (point >= 0xd800 && point <= 0xdbff && at + 1 < text.size() && text[at + 1] >= 0xdc00 &&
            text[at + 1] <= 0xdfff) {
            point = 0x10000 + ((point - 0xd800) << 10) + (text[at + 1] - 0xdc00);
            ++at;
        }
        if (point < 0x80) {
            put(point);
        } else if (point < 0x800) {
            put(0xc0 | (point >> 6));
            put(0x80 | (point & 0x3f));
        } else if (point < 0x10000) {
            put(0xe0 | (point >> 12));
            put(0x80 | ((point >> 6) & 0x3f));
            put(0x80 | (point & 0x3f));
        } else {
            put(0xf0 | (point >> 18));
            put(0x80 | ((point >> 12) & 0x3f));
            put(0x80 | ((point >> 6) & 0x3f));
            put(0x80 | (point & 0x3f));
        }
    }
    return std::filesystem::path(std::move(bytes));
}

// The name of the effective user, or "user" and the number when it has no entry.
std::string userName()
{
    return nameOfUser(::geteuid());
}

} // namespace velkor::os
