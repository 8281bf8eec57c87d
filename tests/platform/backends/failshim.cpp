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
// One operation's calls, between the process's velkor_calls_begin() and
// velkor_calls_end() (which it finds with dlsym), on any of its threads:
// each call that changes something below the folder VELKOR_CALLS_UNDER (an
// open that may create or write, a write, a flush, a cut, an allocation, a
// rename, a link, a removal, a new folder, new permissions) is numbered from
// 1 in the order made.
//
//   VELKOR_CALL_LOG=FILE       each such call is appended to FILE as a line,
//                              "<number> <thread> <call> <path>", before it
//                              is made
//   VELKOR_KILL_AT=N           call N is not made: its line ends in
//                              " killed" and the process is killed
//                              (SIGKILL), as by a crash or a power cut
//   VELKOR_FAIL_AT=N           call N is not made either but fails with the
//   VELKOR_FAIL_ERRNO=E        error number E, where it is a write, a flush,
//                              a cut, an allocation, a rename or a link;
//                              its line ends in " failed E"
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
#include <sys/uio.h>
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

// Appends a line to the log the variable names, if it names one, past this
// shim's own calls (a log is no file of the program's).
void appendToLog(const char* variable, const std::string& line)
{
    const char* log = std::getenv(variable);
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

// Appends a line to the step log, if there is one.
void logStep(const std::string& line)
{
    appendToLog("VELKOR_STEP_LOG", line);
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

// The operation's calls (see the top of the file).
std::atomic<bool> recording{false};
std::atomic<long long> operationCalls{0};
std::atomic<int> nextThread{0};
thread_local int threadNumber = 0;

// What the sweep may make fail: writes, flushes, cuts, allocations, renames
// and links. Opens, removals, new folders and permissions only count.
enum class Kind { Counted, Failable };

bool isBelowWatched(const std::string& path)
{
    const char* under = std::getenv("VELKOR_CALLS_UNDER");
    if (!under || !*under || path.empty())
        return false;
    const std::string folder = std::string(under) + '/';
    return path.rfind(folder, 0) == 0;
}

void appendToCallLog(const std::string& line)
{
    appendToLog("VELKOR_CALL_LOG", line);
}

// Numbers and logs a call of the operation on `path`; kills the process
// where it is the call to be killed at. The error number the call is to
// fail with, or 0 where it is to be made.
int operationCall(const char* call, const std::string& path, Kind kind)
{
    if (!recording || !isBelowWatched(path))
        return 0;
    if (threadNumber == 0)
        threadNumber = ++nextThread;
    const long long number = ++operationCalls;
    std::string line =
        std::to_string(number) + ' ' + std::to_string(threadNumber) + ' ' + call + ' ' + path;
    if (setting("VELKOR_KILL_AT") == number) {
        appendToCallLog(line + " killed");
        ::kill(::getpid(), SIGKILL);
    }
    const long long error = setting("VELKOR_FAIL_ERRNO");
    if (kind == Kind::Failable && setting("VELKOR_FAIL_AT") == number && error > 0) {
        appendToCallLog(line + " failed " + std::to_string(error));
        return static_cast<int>(error);
    }
    appendToCallLog(line);
    return 0;
}

int descriptorCall(const char* call, int fd, Kind kind)
{
    return recording ? operationCall(call, pathOf(fd), kind) : 0;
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

int nameCall(const char* call, int folder, const char* name, Kind kind)
{
    return recording && name ? operationCall(call, nameIn(folder, name), kind) : 0;
}

// An open that may create or change a file.
bool changes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_TMPFILE)) != 0;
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
    if (const int error = descriptorCall("write", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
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
    if (const int error = descriptorCall("fsync", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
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
    if (const int error = descriptorCall("fdatasync", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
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
    if (const int error = descriptorCall("ftruncate", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (isRegular(fd) && failsNow("VELKOR_FAIL_TRUNCATE", failedTruncates)) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

int rename(const char* from, const char* to)
{
    if (const int error = nameCall("rename", AT_FDCWD, from, Kind::Failable)) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    if (result == 0)
        logStep(std::string("rename ") + to);
    return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (const int error = nameCall("renameat", fromFolder, from, Kind::Failable)) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = real(fromFolder, from, toFolder, to);
    if (result == 0)
        logStep("rename " + nameIn(toFolder, to));
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (const int error = nameCall("renameat2", fromFolder, from, Kind::Failable)) {
        errno = error;
        return -1;
    }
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
    if (changes(flags))
        nameCall("open", AT_FDCWD, path, Kind::Counted);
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
    if (changes(flags))
        nameCall("open64", AT_FDCWD, path, Kind::Counted);
    swapIfAsked(path, flags);
    logStep(std::string("open ") + path);
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        nameCall("openat", folder, path, Kind::Counted);
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (changes(flags))
        nameCall("openat64", folder, path, Kind::Counted);
    return real(folder, path, flags, mode);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (const int error = descriptorCall("pwrite", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (const int error = descriptorCall("pwrite64", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (const int error = descriptorCall("writev", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, parts, count);
}

int ftruncate64(int fd, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
    if (const int error = descriptorCall("ftruncate64", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, length);
}

int truncate(const char* path, off_t length)
{
    static const auto real = next<int (*)(const char*, off_t)>("truncate");
    if (const int error = nameCall("truncate", AT_FDCWD, path, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(path, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    if (const int error = descriptorCall("fallocate", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    static const auto real = next<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    if (const int error = descriptorCall("fallocate64", fd, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fd, mode, offset, length);
}

// These answer with the error number itself.
int posix_fallocate(int fd, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, off_t, off_t)>("posix_fallocate");
    if (const int error = descriptorCall("posix_fallocate", fd, Kind::Failable))
        return error;
    return real(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    if (const int error = descriptorCall("posix_fallocate64", fd, Kind::Failable))
        return error;
    return real(fd, offset, length);
}

int link(const char* from, const char* to)
{
    static const auto real = next<int (*)(const char*, const char*)>("link");
    if (const int error = nameCall("link", AT_FDCWD, to, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (const int error = nameCall("linkat", toFolder, to, Kind::Failable)) {
        errno = error;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path)
{
    static const auto real = next<int (*)(const char*)>("unlink");
    nameCall("unlink", AT_FDCWD, path, Kind::Counted);
    return real(path);
}

int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    nameCall("unlinkat", folder, path, Kind::Counted);
    return real(folder, path, flags);
}

int mkdir(const char* path, mode_t mode)
{
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    nameCall("mkdir", AT_FDCWD, path, Kind::Counted);
    return real(path, mode);
}

int rmdir(const char* path)
{
    static const auto real = next<int (*)(const char*)>("rmdir");
    nameCall("rmdir", AT_FDCWD, path, Kind::Counted);
    return real(path);
}

int chmod(const char* path, mode_t mode)
{
    static const auto real = next<int (*)(const char*, mode_t)>("chmod");
    nameCall("chmod", AT_FDCWD, path, Kind::Counted);
    return real(path, mode);
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    descriptorCall("fchmod", fd, Kind::Counted);
    return real(fd, mode);
}

// The operation's calls are counted from here...
void velkor_calls_begin()
{
    operationCalls = 0;
    recording = true;
}

// ...to here.
void velkor_calls_end()
{
    recording = false;
}

} // extern "C"
