// Preloaded into a helper process to make the disk fail on demand. Only
// regular files are affected, so the helper can still print its result.
//
//   VELKOR_FAIL_WRITE_AFTER=N  once N bytes went to regular files, writes fail
//                              with ENOSPC (the write that crosses N comes
//                              back short, as on a disk that just filled up)
//   VELKOR_FAIL_WRITES=M       with the above, only M writes fail; the ones
//                              after them go through again
//   VELKOR_FAIL_SYNC=N         the first N calls of fsync and fdatasync fail
//                              with EIO
//   VELKOR_FAIL_TRUNCATE=N     the first N calls of ftruncate fail with EIO
//   VELKOR_RAISE_AFTER=N       once N bytes went to regular files, the process
//   VELKOR_RAISE_SIGNAL=S      sends itself signal S, as `kill` from outside
//                              would, and the write that crosses N comes back
//                              short there
//   VELKOR_RAISE_ONLY=PATH     with the above, only writes to PATH count
//   VELKOR_FILE_SIZE_LIMIT=N   the process may make files of N bytes at most,
//                              as `ulimit -f` sets it
//   VELKOR_STEP_LOG=FILE       each rename, each flush of a folder to disk and
//                              each open() is appended to FILE as a line,
//                              "rename <to>", "sync folder <folder>" or
//                              "open <path>", in the order made
//   VELKOR_SWAP_AT=PATH        when PATH is first opened for writing, the file
//   VELKOR_SWAP_WITH=OTHER     OTHER is renamed over it just before, as
//                              another program might at that moment
//   VELKOR_SWAP_ON=rename      with the above, instead when another file is
//                              first renamed to PATH (by renameat2)
//   VELKOR_HOLD_SYNC_IN=DIR    each flush (fsync, fdatasync) of a regular file
//   VELKOR_HOLD_SYNC_UNTIL=F   in the folder DIR waits until the file F
//                              exists, as on a slow disk; a flush that waits
//                              makes the file F.held first, for the test to
//                              see
//   VELKOR_HOLD_SYNC_SKIP=S    with the above, not files whose path ends in S
//
// Built without sanitizers. Under AddressSanitizer the sanitizer's runtime
// must come first in LD_PRELOAD; its own write interceptor then calls on
// into this one.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::atomic<long long> written{0};
std::atomic<long long> failedWrites{0};
std::atomic<long long> failedSyncs{0};
std::atomic<long long> failedTruncates{0};
std::atomic<bool> raised{false};
std::atomic<bool> swapped{false};

bool isRegular(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The number a variable holds, or -1 where it is not set.
long long setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : -1;
}

// Whether this call is one of the first `limit` of its kind, counted in
// `calls`, that are to fail.
bool failsNow(const char* name, std::atomic<long long>& calls)
{
    const long long limit = setting(name);
    return limit > 0 && calls++ < limit;
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Appends a line to the step log, if there is one, past this shim's own
// write (the log is no notes file).
void logStep(const std::string& line)
{
    const char* log = std::getenv("VELKOR_STEP_LOG");
    if (!log || !*log)
        return;
    static const auto realOpen = next<int (*)(const char*, int, ...)>("open");
    static const auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    const int fd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + '\n';
    realWrite(fd, text.data(), text.size());
    ::close(fd);
}

std::string pathOf(int fd)
{
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

bool isFolder(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Puts VELKOR_SWAP_WITH in the place of `path` once, when it is the file that
// VELKOR_SWAP_AT names and is opened for writing (flags), or, with
// VELKOR_SWAP_ON=rename, is renamed to (flags -1).
void swapIfAsked(const char* path, int flags)
{
    const char* at = std::getenv("VELKOR_SWAP_AT");
    const char* with = std::getenv("VELKOR_SWAP_WITH");
    const char* on = std::getenv("VELKOR_SWAP_ON");
    const bool onRename = on && std::strcmp(on, "rename") == 0;
    if (!at || !with || onRename != (flags < 0) ||
        (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) || std::strcmp(path, at) != 0 ||
        swapped.exchange(true))
        return;
    static const auto realRename = next<int (*)(const char*, const char*)>("rename");
    realRename(with, at);
}

// Holds a flush of a regular file in VELKOR_HOLD_SYNC_IN until the file
// VELKOR_HOLD_SYNC_UNTIL exists.
void holdIfAsked(int fd)
{
    const char* folder = std::getenv("VELKOR_HOLD_SYNC_IN");
    const char* until = std::getenv("VELKOR_HOLD_SYNC_UNTIL");
    const char* skip = std::getenv("VELKOR_HOLD_SYNC_SKIP");
    const std::string path = pathOf(fd);
    if (!folder || !*folder || !until || !*until || !isRegular(fd) ||
        path.rfind(std::string(folder) + '/', 0) != 0 ||
        (skip && *skip && path.size() >= std::strlen(skip) &&
         path.compare(path.size() - std::strlen(skip), std::string::npos, skip) == 0))
        return;
    static const auto realOpen = next<int (*)(const char*, int, ...)>("open");
    const std::string held = std::string(until) + ".held";
    const int marker = realOpen(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0)
        ::close(marker);
    while (::access(until, F_OK) != 0)
        ::usleep(10000);
}

// The mode an open() call passes after its flags: only one that may create
// a file has it.
mode_t modeOf(int flags, va_list args)
{
    return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((constructor)) void limitFileSize()
{
    const long long limit = setting("VELKOR_FILE_SIZE_LIMIT");
    if (limit < 0)
        return;
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &size);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (count == 0 || !isRegular(fd))
        return real(fd, data, count);

    const long long raiseAfter = setting("VELKOR_RAISE_AFTER");
    const char* raiseOnly = std::getenv("VELKOR_RAISE_ONLY");
    if (raiseOnly && *raiseOnly && pathOf(fd) != raiseOnly)
        return real(fd, data, count);
    if (raiseAfter >= 0 && !raised) {
        const long long room = raiseAfter - written.load();
        if (room <= 0) {
            raised = true;
            ::kill(::getpid(), static_cast<int>(setting("VELKOR_RAISE_SIGNAL")));
        } else if (static_cast<long long>(count) > room) {
            count = static_cast<size_t>(room);
        }
    }

    const long long limit = setting("VELKOR_FAIL_WRITE_AFTER");
    const long long failures = setting("VELKOR_FAIL_WRITES");
    if (limit >= 0 && (failures < 0 || failedWrites.load() < failures)) {
        const long long room = limit - written.load();
        if (room <= 0) {
            ++failedWrites;
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<long long>(count) > room)
            count = static_cast<size_t>(room);
    }
    const ssize_t done = real(fd, data, count);
    if (done > 0)
        written += done;
    return done;
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (isFolder(fd))
        logStep("sync folder " + pathOf(fd));
    holdIfAsked(fd);
    if (isRegular(fd) && failsNow("VELKOR_FAIL_SYNC", failedSyncs)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    holdIfAsked(fd);
    if (isRegular(fd) && failsNow("VELKOR_FAIL_SYNC", failedSyncs)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (isRegular(fd) && failsNow("VELKOR_FAIL_TRUNCATE", failedTruncates)) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

int rename(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    if (result == 0)
        logStep(std::string("rename ") + to);
    return result;
}

// The full name of `name` in the folder open as `folder`.
std::string nameIn(int folder, const char* name)
{
    if (name[0] == '/')
        return name;
    if (folder == AT_FDCWD) {
        char current[4096] = {};
        return std::string(::getcwd(current, sizeof current) ? current : "") + '/' + name;
    }
    return pathOf(folder) + '/' + name;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = real(fromFolder, from, toFolder, to);
    if (result == 0)
        logStep("rename " + nameIn(toFolder, to));
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    swapIfAsked(nameIn(toFolder, to).c_str(), -1);
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        logStep("rename " + nameIn(toFolder, to));
    return result;
}

int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    swapIfAsked(path, flags);
    logStep(std::string("open ") + path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    swapIfAsked(path, flags);
    logStep(std::string("open ") + path);
    return real(path, flags, mode);
}

} // extern "C"
