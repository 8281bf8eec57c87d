#pragma once

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

namespace velkor::platform {

class Error;

// The application object. It is the event boundary: an Error that leaves an
// event handler is reported in a message box and ends the program with a
// non-zero exit status; so is any other exception (out of memory, a
// library's own), with its text. A request to end the program (a kill,
// Ctrl+C, the end of the session) leaves the event loop without closing a
// window or asking anything, so that
// aboutToQuit() keeps what must be kept, and then ends the program as the
// request would have.
class Runtime : public QApplication
{
public:
    static constexpr int errorExitStatus = 1;

    Runtime(int& argc, char** argv);

    // Creates the main window (its load step runs inside the factory), shows
    // it and delivers events until the program ends.
    int run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow);

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports an error that no handler took and ends the program.
    void fail(const Error& error);

private:
    static void endRequested(int request);
    // A second request to end the program, on the thread that takes them.
    [[noreturn]] static void endInsisted(int request);
    // Sets the windows' icon once its pictures are decoded.
    void setIconSoon();

    bool m_failed = false;
    bool m_reporting = false;
    int m_endRequest = 0;
};

// Keeps what must not be lost however the program ends while the handle it
// returns lives.
// `keep` runs on the GUI thread, once: after the event loop has ended (the
// last window closed, a request to end the program, an error), or as the
// toolkit ends the process by itself, as Qt's X11 platform does when its
// connection to the X server breaks (the server ended with the session,
// `xkill`). `keepHandedOn`, which must be safe on any thread, waits until
// what was handed on to be kept is kept: it serves a second request to end
// the program, which comes while the GUI thread may not answer (a save that
// hangs). Each returns why it could not keep, or an empty text; the window
// being gone or going, the reason is said on standard error.
[[nodiscard]] std::shared_ptr<void> keepAtTheEnd(std::function<QString()> keep,
                                                 std::function<QString()> keepHandedOn);

// Chooses the windowing platform before the application object exists: on a
// Wayland desktop with XWayland, the program runs through XWayland so the
// keypad can be read while an X11 game has the keyboard. Without a display
// to open a window on, or with an X11 display where no server answers, says
// so in one line on standard error and returns false: the program then
// ends.
bool prepareWindowingPlatform();

} // namespace velkor::platform
