// Preloaded into a helper process to make the disk fail on demand. Only
// regular files are affected, so the helper can still print its result.
//
//   VELKOR_FAIL_WRITE_AFTER=N  once N bytes went to regular files, writes fail
//                              with ENOSPC (the write that crosses N comes
//                              back short, as on a disk that just filled up)
//   VELKOR_FAIL_SYNC=1         fsync and fdatasync fail with EIO
//
// Built without sanitizers. Under AddressSanitizer the sanitizer's runtime
// must come first in LD_PRELOAD; its own write interceptor then calls on
// into this one.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::atomic<long long> written{0};

bool isRegular(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

long long writeLimit()
{
    const char* value = std::getenv("VELKOR_FAIL_WRITE_AFTER");
    return value && *value ? std::atoll(value) : -1;
}

bool syncFails()
{
    const char* value = std::getenv("VELKOR_FAIL_SYNC");
    return value && *value == '1';
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const long long limit = writeLimit();
    if (limit >= 0 && count > 0 && isRegular(fd)) {
        const long long room = limit - written.load();
        if (room <= 0) {
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<long long>(count) > room)
            count = static_cast<size_t>(room);
    }
    const ssize_t done = real(fd, data, count);
    if (done > 0 && isRegular(fd))
        written += done;
    return done;
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (syncFails() && isRegular(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (syncFails() && isRegular(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

} // extern "C"
