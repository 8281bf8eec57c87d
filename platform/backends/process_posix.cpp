#include "platform/os/process.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace velkor::os {

namespace {

// Does nothing, so the write that raised the signal fails with EFBIG or
// EPIPE. Unlike an ignored signal, a handler is not passed on to the
// programs this one starts.
void letWriteFail(int) {}

// Ctrl+\ (SIGQUIT) ends the program with a core dump, once what must be
// kept is kept.
constexpr std::array<int, 4> endingSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The handler only writes the signal's number into a pipe, which a thread
// of its own reads and passes on, outside the handler.
int requestPipe[2] = {-1, -1};
// The requests so far, of any kind; shared with the handler, so lock-free.
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

void noteRequest(int signal)
{
    if (signal <= 0 || signal >= NSIG)
        return;
    if (requests.fetch_add(1) >= 2) {
        // Asked a third time: the program did not even end by the second,
        // so it ends now, as the request ends a program.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void prepareProcess()
{
    struct sigaction action
    {
    };
    action.sa_handler = letWriteFail;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGXFSZ, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
}

bool displayNamed()
{
    const auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

const char* missingDisplay()
{
    return "velkor: no display to open its window on: set DISPLAY (X11) or WAYLAND_DISPLAY "
           "(Wayland)";
}

void watchEndRequests(void (*notify)(int request), void (*insist)(int request))
{
    if (requestPipe[0] >= 0 || ::pipe2(requestPipe, O_CLOEXEC) != 0)
        return;
    std::thread([notify, insist] {
        unsigned char byte = 0;
        for (bool first = true;;) {
            const ssize_t got = ::read(requestPipe[0], &byte, 1);
            if (got == 1) {
                (first ? notify : insist)(byte);
                first = false;
            } else if (got == 0 || errno != EINTR) {
                return;
            }
        }
    }).detach();
    struct sigaction action
    {
    };
    action.sa_handler = noteRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals) {
        // A signal the program was started to ignore (nohup) stays ignored.
        struct sigaction before
        {
        };
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void endAsAsked(int request)
{
    ::signal(request, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, request);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(request);
    ::_exit(128 + request);
}

} // namespace velkor::os
