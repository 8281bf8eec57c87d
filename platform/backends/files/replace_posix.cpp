#include "platform/backends/files/leftovers.h"
#include "platform/backends/files/posixfile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>

namespace velkor::os::posix {

namespace {

bool inTemporaryRun(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// Removes the temporary files that earlier saves of the file left in the
// folder when they were cut short: only this program's own names for it,
// only regular files of the user's own, and only old ones.
void removeLeftOvers(int folder, const std::string& name)
{
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isSaveTemporary<std::string_view::value_type>(entry->d_name, name, '.', 8, 8,
                                                           inTemporaryRun))
            continue;
        Stat info{};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime >= leftOverSeconds)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A new file beside the old one, made with a name of its own.
int makeTemporary(int folder, const std::string& name, Descriptor& fd, std::string& tempName)
{
    static std::minstd_rand random{std::random_device{}()};
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& ch : suffix)
            ch = letters[random() % letters.size()];
        tempName = "." + name + saveTemporaryMark + suffix + ".tmp";
        // 0666 less the umask, as any new file; an existing file's mode is
        // copied over it below.
        fd.reset(::openat(folder, tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives the new file a name that nothing has: a file put there meanwhile by
// another program is never replaced. 0 or errno.
int renameNoReplace(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot rename so links the new name, which fails
    // as well where the name is taken.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// What an exchange of names took out of the name: the file that had it,
// read through the name it has now. Changed where that is no regular file
// of at most maxSize bytes.
FileStatus readTakenOut(int folder, const std::string& name, std::uint64_t maxSize,
                        FileIdentity& identity, std::string& bytes)
{
    // Its kind first: a device is never opened.
    Stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return problem(FileStatus::Changed);
    const Descriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        readOpenFile(fd.get(), info, maxSize, bytes).failed())
        return problem(FileStatus::Changed);
    identity = identityOf(info);
    return ok();
}

// Puts the new file in the old one's place by exchanging their names in one
// step, then looks at what came out: anything but what the save expects
// (another program wrote or replaced the file since the last look) gets its
// name back at once, and the answer is Changed. Declined where the file
// system cannot exchange names.
ReplaceResult exchangeNames(int folder, std::string& tempName, const std::string& name,
                            const FileIdentity& made, const ConfirmTakenOut& confirmOut)
{
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    if (::renameat2(folder, tempName.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        const int code = errno;
        if (code == EINVAL || code == ENOSYS)
            return {ReplaceResult::Declined};
        // Nothing has the name any more.
        if (code == ENOENT)
            return failed(problem(FileStatus::Changed));
        return failed(systemError(code));
    }
    FileIdentity out;
    std::string outBytes;
    FileStatus confirmed = readTakenOut(folder, tempName, confirmOut.maxSize, out, outBytes);
    if (!confirmed.failed())
        confirmed = confirmOut.confirm(out, outBytes, made);
    if (confirmed.failed()) {
        if (::renameat2(folder, tempName.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
            // The other program's file stays, under the temporary name.
            const int code = errno;
            tempName.clear();
            return failed(systemError(code));
        }
        return failed(confirmed);
    }
    return {ReplaceResult::Saved};
}

} // namespace

ReplaceResult saveByReplacing(const std::string& path, const Stat* old, std::string_view bytes,
                              const std::function<FileStatus()>& confirm,
                              const ConfirmTakenOut& confirmOut)
{
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    // Every name is made relative to the folder, so that a folder whose full
    // path is near the system's limit still takes the new file's longer
    // name.
    const std::string name = nameOf(path);
    const Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failed(errno == ENOENT ? problem(FileStatus::FolderGone) : systemError(errno));
    removeLeftOvers(folder.get(), name);
    Descriptor fd;
    std::string tempName;
    if (const int code = makeTemporary(folder.get(), name, fd, tempName)) {
        if (old && (code == EACCES || code == EPERM || code == EROFS))
            return {ReplaceResult::Declined};
        if (code == ENOENT)
            return failed(problem(FileStatus::FolderGone));
        return failed(systemError(code));
    }
    struct Remover
    {
        int folder;
        std::string name;
        ~Remover()
        {
            if (!name.empty())
                ::unlinkat(folder, name.c_str(), 0);
        }
    } remover{folder.get(), tempName};

    if (old) {
        Stat made{};
        if (::fstat(fd.get(), &made) != 0)
            return failed(systemError(errno));
        if (made.st_uid != old->st_uid || made.st_gid != old->st_gid)
            return {ReplaceResult::Declined};
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
            return failed(systemError(errno));
    }
    std::uint64_t written = 0;
    if (const int code = writeAll(fd.get(), bytes, written))
        return failed(systemError(code));
    if (::fsync(fd.get()) != 0)
        return failed(systemError(errno));
    Stat made{};
    if (::fstat(fd.get(), &made) != 0)
        return failed(systemError(errno));
    if (const int code = fd.close())
        return failed(systemError(code));
    // Another program may have written the file while the new one was
    // written and flushed: that is looked at last, right before the name
    // changes hands.
    if (const FileStatus confirmed = confirm(); confirmed.failed())
        return failed(confirmed);
    if (!old) {
        if (const int code = renameNoReplace(folder.get(), tempName, name))
            return failed(code == EEXIST ? problem(FileStatus::Changed) : systemError(code));
        remover.name.clear();
        return {ReplaceResult::Saved};
    }
    // What a write between that look and the rename would bring is looked
    // at after the names are exchanged; the old file, which then has the
    // temporary name, goes with it.
    if (confirmOut.confirm) {
        const ReplaceResult exchanged =
            exchangeNames(folder.get(), remover.name, name, identityOf(made), confirmOut);
        if (exchanged.outcome != ReplaceResult::Declined)
            return exchanged;
    }
    if (::renameat(folder.get(), tempName.c_str(), folder.get(), name.c_str()) != 0)
        return failed(systemError(errno));
    remover.name.clear();
    return {ReplaceResult::Saved};
}

} // namespace velkor::os::posix
