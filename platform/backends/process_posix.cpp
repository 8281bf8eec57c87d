#include "platform/os/process.h"

#include <csignal>
#include <initializer_list>

namespace velkor::os {

namespace {

// Does nothing, so the write that raised the signal fails with EFBIG or
// EPIPE. Unlike an ignored signal, a handler is not passed on to the
// programs this one starts.
void letWriteFail(int) {}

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

} // namespace velkor::os
