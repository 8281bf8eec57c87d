#pragma once

// End-to-end test support: the real velkor binary in a private X server,
// driven by real input.
//
//   XServer x;                                    // a private Xvfb, free display
//   QVERIFY2(x.isRunning(), qPrintable(x.error()));
//   DataFolder folder;                            // a temporary copy of demo/
//   folder.remove(QStringLiteral("battleaxe.gif"));
//   Program velkor(x, folder.path());
//   QVERIFY2(velkor.start(), qPrintable(velkor.error()));
//   const QRect client = velkor.geometry();       // the window on the screen
//   velkor.key(QStringLiteral("ctrl+s"));         // XTEST, like a real keyboard
//   QTRY_VERIFY(x.screenshot().pixel(client.topLeft()) == ...);
//
// XServer starts `Xvfb -displayfd` so that tests running side by side never
// share a display; each test keeps one for its whole run (initTestCase) and
// starts a Program per case. Keys and clicks go through XTEST to whatever
// window has the focus, so a Program gives its window the focus when it starts.
// Everything is stopped by the destructors.

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

struct xcb_connection_t;

namespace velkor::testsupport {

// The velkor binary of this build and the demo data of the source tree.
QString velkorBinary();
QString demoDir();

class XServer
{
public:
    static constexpr int screenWidth = 1280;
    static constexpr int screenHeight = 1024;

    // Starts the server and waits until it accepts clients.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isRunning() const;
    // Why the server is not running.
    const QString& error() const { return m_error; }
    // ":N"
    const QString& display() const { return m_display; }

    // This process's environment with DISPLAY naming the server, and
    // XDG_DATA_HOME a folder of the server's own, where the programs on it
    // keep their own data.
    QProcessEnvironment environment() const;
    QString dataHome() const { return m_dataHome.path(); }

    // Asks a window to close the way a window manager's close box does.
    // The server runs no window manager, so the test sends the message
    // itself.
    bool sendDeleteWindow(const QString& windowId) const;
    // Destroys a window as any other client of the server can, without
    // asking the program it belongs to.
    bool destroyWindow(const QString& windowId) const;
    // Closes the connection of the client that made a window, as `xkill`
    // does: the program is cut off from the server.
    bool killClient(const QString& windowId) const;

    // Runs a command against the server and waits for it to end.
    RunResult run(const QString& program, const QStringList& args, int timeoutMs = 10000) const;
    RunResult xdotool(const QStringList& args, int timeoutMs = 10000) const;

    // The ids of the mapped windows whose name is exactly `name`; with a
    // process id, only those of that process.
    QStringList visibleWindows(const QString& name, qint64 pid = 0) const;

    // The whole screen, as the X server holds it now; null when it cannot
    // be read.
    QImage screenshot() const;

    void stop();

private:
    QTemporaryDir m_dataHome;
    QProcess m_xvfb;
    QString m_display;
    QString m_error;
};

// The velkor binary (or another program) running on an XServer.
class Program
{
public:
    Program(const XServer& x, const QString& workingFolder, const QString& binary = velkorBinary());
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Extra environment for the program, before start().
    void setEnvironmentValue(const QString& name, const QString& value);
    // A library the program loads before its own, after the sanitizers'
    // runtime where this build has one.
    void preload(const QString& library);

    // Starts the program and waits until its window named `windowName` is
    // mapped; then gives that window the keyboard focus and moves the pointer
    // into it. False, with error() saying why, when the program ended or no
    // window appeared in time.
    bool start(const QString& windowName = QStringLiteral("Velkor"), int timeoutMs = 20000);

    bool isRunning() const;
    const QString& error() const { return m_error; }
    // The X id of the window found by start().
    const QString& windowId() const { return m_windowId; }

    // The window's inner (client) rectangle on the screen, menu bar included;
    // null when the window is gone.
    QRect geometry() const;
    // Velkor's window: the top-left of the picture pane's inner area, inside
    // its sunken frame, on the screen. The client area below the menu bar is
    // clientHeight high.
    static constexpr int clientHeight = 618;
    QPoint paneOrigin() const;

    // Real input through XTEST, as `xdotool key` names keys ("ctrl+s",
    // "Return", "alt"), `xdotool type` types text; click() is a left click at
    // a point relative to the window's top-left corner.
    bool key(const QString& keys) const;
    bool type(const QString& text) const;
    bool click(const QPoint& inWindow) const;
    // Gives the window the keyboard focus and puts the pointer over it.
    bool focus() const;

    // Ends the program (terminate, then kill) and returns what it wrote.
    void stop();
    // Sends the program a signal and waits until it has ended.
    bool endWith(int signal, int timeoutMs = 20000);
    // Sends the program a signal and returns at once.
    bool sendSignal(int signal) const;
    QByteArray output();
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    const XServer& m_x;
    QProcess m_process;
    QString m_error;
    QString m_windowId;
    QByteArray m_output;
};

// A window of one colour that another program shows over part of the
// screen, above the others (override-redirect, as menus are), while the
// object lives or until it is taken away. Taken away, it leaves its colour
// on the windows under it until their programs paint them again.
class ScreenPatch
{
public:
    ScreenPatch(const XServer& x, const QRect& area, QRgb colour);
    ~ScreenPatch();
    ScreenPatch(const ScreenPatch&) = delete;
    ScreenPatch& operator=(const ScreenPatch&) = delete;

    // Whether it was put on the screen.
    bool isShown() const { return m_window != 0; }
    // Takes it away; returns once the server has done so.
    bool remove();

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
};

// A temporary folder, by default filled with copies of the demo data; removed
// with everything in it when the object goes. A copy that fails fails the
// current test.
class DataFolder : public TempFolder
{
public:
    explicit DataFolder(bool withDemoData = true);
};

} // namespace velkor::testsupport
