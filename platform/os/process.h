#pragma once

namespace velkor::os {

// Sets what the whole process needs before it writes a file or prints a
// warning: a write that the system refuses (over the file-size limit, into
// a pipe nobody reads) then fails with its reason, like any other failed
// write, instead of ending the program with the edits on screen.
void prepareProcess();

// Whether the environment names a display a window can be opened on (on
// POSIX, DISPLAY or WAYLAND_DISPLAY; Windows always has one), and if not,
// the one line that says what is missing.
bool displayNamed();
const char* missingDisplay();

// Passes each request to end the program that a user or the desktop sends
// (on POSIX SIGTERM, SIGINT, SIGHUP and SIGQUIT: a kill, Ctrl+C or Ctrl+\ in
// the terminal, the end of the session; on Windows Ctrl+C, Ctrl+Break and
// the console's close) to notify, on a thread of its own, with the
// request's number, instead of ending the program at once: the program
// keeps what must not be lost, then calls endAsAsked(). A second request,
// of any kind, goes to insist on that thread, which is for a program that
// no longer answers (a save that hangs): it keeps what it can without the
// program's help and calls endAsAsked(). A third ends the program at once.
void watchEndRequests(void (*notify)(int request), void (*insist)(int request));

// Ends the program as the request would have ended it by itself.
[[noreturn]] void endAsAsked(int request);

} // namespace velkor::os
