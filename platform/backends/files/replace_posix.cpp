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
void removeLeftOvers(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isSaveTemporary<char>(entry->d_name, name, '.', 8, 8, inTemporaryRun))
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
int makeTemporary(const std::string& folder, const std::string& name, Descriptor& fd,
                  std::string& tempPath)
{
    static std::minstd_rand random{std::random_device{}()};
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& ch : suffix)
            ch = letters[random() % letters.size()];
        tempPath = folder + "/." + name + "." + suffix + ".tmp";
        // 0666 less the umask, as any new file; an existing file's mode is
        // copied over it below.
        fd.reset(
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives the new file a name that nothing has: a file put there meanwhile by
// another program is never replaced. 0 or errno.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot rename so links the new name, which fails
    // as well where the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

ReplaceResult saveByReplacing(const std::string& path, const Stat* old, std::string_view bytes,
                              const std::function<FileStatus()>& confirm)
{
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    const std::string folder = folderOf(path);
    removeLeftOvers(folder, nameOf(path));
    Descriptor fd;
    std::string tempPath;
    if (const int code = makeTemporary(folder, nameOf(path), fd, tempPath)) {
        if (old && (code == EACCES || code == EPERM || code == EROFS))
            return {ReplaceResult::Declined};
        if (code == ENOENT)
            return failed(problem(FileStatus::FolderGone));
        return failed(systemError(code));
    }
    struct Remover
    {
        std::string path;
        ~Remover()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } remover{tempPath};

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
    if (const int code = fd.close())
        return failed(systemError(code));
    // Another program may have written the file while the new one was
    // written and flushed: that is looked at last, right before the name
    // changes hands.
    if (const FileStatus confirmed = confirm(); confirmed.failed())
        return failed(confirmed);
    if (!old) {
        if (const int code = renameNoReplace(tempPath, path))
            return failed(code == EEXIST ? problem(FileStatus::Changed) : systemError(code));
    } else if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        return failed(systemError(errno));
    }
    remover.path.clear();
    return {ReplaceResult::Saved};
}

} // namespace velkor::os::posix
