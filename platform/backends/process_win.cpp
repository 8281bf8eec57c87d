#include "platform/os/process.h"

#include <windows.h>

#include <atomic>

namespace velkor::os {

namespace {

std::atomic<void (*)(int)> notifyEndRequest{nullptr};
std::atomic<void (*)(int)> insistEndRequest{nullptr};
// The requests so far; Windows runs each handler on a thread of its own.
std::atomic<int> requests{0};

BOOL WINAPI noteRequest(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // Asked a third time: the program did not even end by the second, so
    // it ends now.
    const int earlier = requests.fetch_add(1);
    if (earlier >= 2)
        ExitProcess(STATUS_CONTROL_C_EXIT);
    (earlier == 0 ? notifyEndRequest.load() : insistEndRequest.load())(static_cast<int>(type) + 1);
    // Windows ends the process as soon as this returns from a close, log-off
    // or shut-down: wait here until the program has ended by itself.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

// Windows ends no program for a write it refuses: the write fails with its
// error code, and there is nothing to set.
void prepareProcess() {}

bool displayNamed()
{
    return true;
}

const char* missingDisplay()
{
    return "";
}

void watchEndRequests(void (*notify)(int request), void (*insist)(int request))
{
    notifyEndRequest = notify;
    insistEndRequest = insist;
    SetConsoleCtrlHandler(noteRequest, TRUE);
}

void endAsAsked(int)
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace velkor::os
