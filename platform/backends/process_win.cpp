#include "platform/os/process.h"

#include <windows.h>

namespace velkor::os {

namespace {

void (*notifyEndRequest)(int) = nullptr;
volatile LONG requested = 0;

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
    // Asked again: the program did not end, so it ends now.
    if (InterlockedExchange(&requested, 1) != 0)
        ExitProcess(STATUS_CONTROL_C_EXIT);
    notifyEndRequest(static_cast<int>(type) + 1);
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

void watchEndRequests(void (*notify)(int request))
{
    notifyEndRequest = notify;
    SetConsoleCtrlHandler(noteRequest, TRUE);
}

void endAsAsked(int)
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace velkor::os
