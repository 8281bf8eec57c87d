/*
 * Runs the program under test inside a private Xvfb server and drives it as a user would. XServer
 * starts the server and learns its display. Program launches a process with that server's
 * environment, waits for its window, and sends keys and clicks through xdotool. ScreenPatch and
 * screenshot() reach the server directly through xcb. A Program keeps a reference to its XServer,
 * so the server must outlive every Program on it, and geometry(), click() and focus() use the
 * window id that only start() fills in.
 */
#include "tests/support/xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

namespace velkor::testsupport {

namespace {

// A child must not outlive a test that crashed or was killed by CTest's
// timeout: an orphaned X server would keep running on the CI machine.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

struct XcbDisconnect
{
    // Deleter for unique_ptr, so each connection is closed however the function returns.
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

QString velkorBinary()
{
    return QStringLiteral(VELKOR_BINARY);
}

QString demoDir()
{
    return QStringLiteral(VELKOR_DEMO_DIR);
}

// --- XServer -------------------------------------------------------------

XServer::XServer()
{
    // -displayfd 1: the server picks a free display itself and writes its
    // number to standard output once it accepts clients. -noreset: by
    // default the server resets whenever its last client leaves (every
    // xdotool call may be that client) and refuses connections meanwhile.
    m_xvfb.setProgram(QStringLiteral("Xvfb"));
    // The screen is screenWidth by screenHeight at depth 24, giving "1280x1024x24"; -nolisten tcp
    // keeps the server to local connections.
    m_xvfb.setArguments(
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    m_xvfb.setChildProcessModifier(dieWithParent);
    m_xvfb.start();
    if (!m_xvfb.waitForStarted(10000)) {
        m_error =
            QStringLiteral("cannot start Xvfb (Debian package xvfb): ") + m_xvfb.errorString();
        return;
    }

    QByteArray number;
    const QDeadlineTimer deadline(20000);
    // Output may arrive in pieces across the 100 ms waits, so reading goes on until the newline
    // that ends the display number.
    while (!number.contains('\n')) {
        if (m_xvfb.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("Xvfb ended at start: ") +
                      QString::fromLocal8Bit(m_xvfb.readAllStandardError());
            return;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("Xvfb named no display within 20 s");
            // A server still running when time is up is stopped, so it does not linger without a
            // display name.
            stop();
            return;
        }
        m_xvfb.waitForReadyRead(100);
        number += m_xvfb.readAllStandardOutput();
    }
    // Trimmed of its newline, "99\n" becomes ":99"; on every failure above m_display stays empty,
    // which isRunning() relies on.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

XServer::~XServer()
{
    stop();
}

bool XServer::isRunning() const
{
    return !m_display.isEmpty() && m_xvfb.state() == QProcess::Running;
}

void XServer::stop()
{
    endProcess(m_xvfb);
}

QProcessEnvironment XServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Both variables are dropped so that none points clients at another display or its credentials
    // rather than this server.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // The programs' own data (unsaved notes) in a folder of the server's.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome.path());
    return env;
}

bool XServer::sendDeleteWindow(const QString& windowId) const
{
    bool isId = false;
    // Base 0 accepts decimal ids as well as "0x" hex: "0x400001" gives 4194305.
    const xcb_window_t window = windowId.toUInt(&isId, 0);
    // The connection is made before the id is checked, and the unique_ptr closes it on every
    // return; xcb_connect signals failure through xcb_connection_has_error, not a null pointer.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display().toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    if (!isId || xcb_connection_has_error(connection.get()))
        return false;
    const auto atom = [&connection](const char* name) {
        // only_if_exists is 0, so the server creates the atom if it does not exist yet; a failed
        // reply gives XCB_ATOM_NONE.
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection.get(), 0, std::uint16_t(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection.get(), cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Laid out as ICCCM defines WM_DELETE_WINDOW: 32-bit data, with the protocol atom first and a
    // timestamp second.
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    if (event.type == XCB_ATOM_NONE || event.data.data32[0] == XCB_ATOM_NONE)
        return false;
    // An empty event mask delivers the event to the client that created the window; xcb_flush
    // above 0 means the request was written.
    xcb_send_event(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    return xcb_flush(connection.get()) > 0;
}

namespace {

// Sends one request about the window, named by its id in text, on a
// connection of its own, and tells whether the server took it.
template <typename Request>
bool windowRequest(const QString& display, const QString& windowId, Request request)
{
    bool isId = false;
    const xcb_window_t window = windowId.toUInt(&isId, 0);
    const std::unique_ptr<xcb_connection_t, XcbDisconnect> connection(
        xcb_connect(display.toLocal8Bit().constData(), nullptr));
    if (!isId || xcb_connection_has_error(connection.get()))
        return false;
    // xcb_request_check waits for the server's answer, so the result tells whether the request was
    // accepted, not merely sent.
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection.get(), request(connection.get(), window)), &std::free);
    return !error;
}

} // namespace

bool XServer::destroyWindow(const QString& windowId) const
{
    // The checked variant is needed because windowRequest hands its cookie to xcb_request_check.
    return windowRequest(display(), windowId, &xcb_destroy_window_checked);
}

bool XServer::killClient(const QString& windowId) const
{
    // xcb_kill_client takes a resource id, here the window, and closes the connection of the
    // client that owns it.
    return windowRequest(display(), windowId, &xcb_kill_client_checked);
}

RunResult XServer::run(const QString& program, const QStringList& args, int timeoutMs) const
{
    return runProcess(program, args, environment(), timeoutMs);
}

RunResult XServer::xdotool(const QStringList& args, int timeoutMs) const
{
    return run(QStringLiteral("xdotool"), args, timeoutMs);
}

QStringList XServer::visibleWindows(const QString& name, qint64 pid) const
{
    // xdotool matches names as case-insensitive extended regular expressions
    // ("velkor" would find "Velkor"): narrow down with a pattern, then keep
    // the exact names.
    QString pattern = QStringLiteral("^");
    // Each regex metacharacter is escaped and both ends are anchored: "a.b" becomes "^a\.b$".
    for (const QChar c : name) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('$');
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    // A pid of 0 or less matches windows of any process.
    if (pid > 0)
        args += {QStringLiteral("--pid"), QString::number(pid)};
    args += {QStringLiteral("--name"), pattern};

    QStringList exact;
    const QStringList ids =
        QString::fromLatin1(xdotool(args).out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const RunResult title = xdotool({QStringLiteral("getwindowname"), id});
        // getwindowname ends its output with a newline, which chopped(1) removes before the exact,
        // case-sensitive comparison.
        if (title.ok() && QString::fromUtf8(title.out).chopped(1) == name)
            exact += id;
    }
    return exact;
}

QImage XServer::screenshot() const
{
    int screenNumber = 0;
    const QByteArray name = m_display.toLocal8Bit();
    // xcb_connect sets screenNumber from the display name; the loop walks to that screen and stops
    // if the list runs out.
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection(
        xcb_connect(name.constData(), &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    // The server was started at depth 24: 32 bits a pixel, blue in the lowest
    // byte, which is QImage's RGB32 when the bytes come least significant first.
    bool xrgb = screen->root_depth == 24 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
                QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Every pixmap format of depth 24 must store 32 bits a pixel, or the bytes cannot be read as
    // RGB32.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == 24)
            xrgb = xrgb && formats.data->bits_per_pixel == 32;
    if (!xrgb)
        return {};

    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection.get(), cookie, nullptr), &std::free);
    if (!reply)
        return {};
    const int length = xcb_get_image_data_length(reply.get());
    // A full 1280 by 1024 screen needs at least 5,242,880 bytes; a shorter reply gives a null
    // image.
    if (length < width * height * 4)
        return {};
    // The QImage only views the reply's buffer, so copy() takes the pixels before the reply is
    // freed on return.
    const QImage view(xcb_get_image_data(reply.get()), width, height, width * 4,
                      QImage::Format_RGB32);
    return view.copy();
}

// --- Program -------------------------------------------------------------

Program::Program(const XServer& x, const QString& workingFolder, const QString& binary) : m_x(x)
{
    m_process.setProgram(binary);
    m_process.setWorkingDirectory(workingFolder);
    // Standard error is merged into standard output, so output() holds both in the order they were
    // written.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier(dieWithParent);
    QProcessEnvironment env = x.environment();
    // Forces Qt's X11 platform so the program draws on this server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // One pixel a pixel, whatever the machine's settings say.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"));
    env.remove(QStringLiteral("QT_FONT_DPI"));
    m_process.setProcessEnvironment(env);
}

Program::~Program()
{
    stop();
}

void Program::setEnvironmentValue(const QString& name, const QString& value)
{
    // This has an effect only before start() launches the process; the environment is copied,
    // changed and set back.
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

void Program::preload(const QString& library)
{
    // The AddressSanitizer runtime, which must come first, is the one this
    // test program runs with.
    QString runtime;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        // Captures the path of a libasan.so mapped into this process, with or without version
        // digits after ".so"; a later matching line replaces an earlier one.
        static const QRegularExpression asan(QStringLiteral(R"((/\S*libasan\.so[.\d]*)\s*$)"));
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QRegularExpressionMatch match = asan.match(QString::fromLocal8Bit(line));
            if (match.hasMatch())
                runtime = match.captured(1);
        }
    }
    // A runtime R and a library L give "R:L"; with no runtime found, the library stands alone.
    setEnvironmentValue(QStringLiteral("LD_PRELOAD"),
                        runtime.isEmpty() ? library : runtime + QLatin1Char(':') + library);
}

bool Program::start(const QString& windowName, int timeoutMs)
{
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start ") + m_process.program() + QStringLiteral(": ") +
                  m_process.errorString();
        return false;
    }

    // Poll rather than `search --sync`, which would wait forever for a
    // program that ended before it showed a window.
    const QDeadlineTimer deadline(timeoutMs);
    // Each pass checks for an exit first, then the deadline, then asks xdotool; the first matching
    // id is taken.
    while (m_windowId.isEmpty()) {
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the program ended (exit code %1) before its window showed: ")
                          .arg(m_process.exitCode()) +
                      QString::fromLocal8Bit(output());
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("no visible window named \"%1\" within %2 ms")
                          .arg(windowName)
                          .arg(timeoutMs);
            return false;
        }
        const QStringList ids = m_x.visibleWindows(windowName, m_process.processId());
        if (!ids.isEmpty())
            m_windowId = ids.first();
        else
            m_process.waitForFinished(50); // also notices a program that ended early
    }
    // Keys go to whatever window has the focus, so start() fails unless the window takes it.
    if (!focus()) {
        m_error = QStringLiteral("cannot give the window the focus");
        return false;
    }
    return true;
}

bool Program::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QRect Program::geometry() const
{
    // xwininfo prints labelled values such as "Width: 800"; each field takes the first number
    // after its label, or -1 when the label is missing.
    const RunResult info = m_x.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_windowId});
    if (!info.ok())
        return {};
    const QString text = QString::fromLocal8Bit(info.out);
    const auto field = [&](const QString& label) {
        const QRegularExpression re(QRegularExpression::escape(label) +
                                    QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch match = re.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(field(QStringLiteral("Absolute upper-left X")),
                 field(QStringLiteral("Absolute upper-left Y")), field(QStringLiteral("Width")),
                 field(QStringLiteral("Height")));
}

QPoint Program::paneOrigin() const
{
    constexpr int frame = 2;
    const QRect window = geometry();
    // The pane's area begins clientHeight above the window's bottom, inside a 2-pixel frame: a
    // window at (100, 50) that is 640 high gives (102, 74).
    return window.topLeft() + QPoint(frame, window.height() - clientHeight + frame);
}

bool Program::key(const QString& keys) const
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    // Space-separated names become separate keys pressed 30 ms apart, so "ctrl+s Return" sends
    // two.
    args += keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return m_x.xdotool(args).ok();
}

bool Program::type(const QString& text) const
{
    return m_x
        .xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text})
        .ok();
}

bool Program::click(const QPoint& inWindow) const
{
    // One xdotool call chains the move, relative to the window, and the left-button click.
    return m_x
        .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_windowId,
                  QString::number(inWindow.x()), QString::number(inWindow.y()),
                  QStringLiteral("click"), QStringLiteral("1")})
        .ok();
}

bool Program::focus() const
{
    // There is no window manager: the window takes the focus itself, and the
    // pointer rests on the background strip right of the picture pane.
    const QRect window = geometry();
    // --sync waits up to 5 s for the focus; the pointer then goes to the right edge at half
    // height, (799, 320) in an 800 by 640 window.
    return m_x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_windowId}, 5000)
               .ok() &&
           m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_windowId,
                        QString::number(window.width() - 1), QString::number(window.height() / 2)})
               .ok();
}

void Program::stop()
{
    endProcess(m_process);
}

bool Program::sendSignal(int signal) const
{
    // Only a running process is signalled; kill returns 0 once the signal has been sent.
    return m_process.state() == QProcess::Running &&
           ::kill(static_cast<pid_t>(m_process.processId()), signal) == 0;
}

bool Program::endWith(int signal, int timeoutMs)
{
    if (m_process.state() != QProcess::Running)
        return false;
    ::kill(static_cast<pid_t>(m_process.processId()), signal);
    // Returns true only when the process ends within timeoutMs; the result of kill is not checked.
    return m_process.waitForFinished(timeoutMs);
}

QByteArray Program::output()
{
    // readAll consumes what it reads, so the output is kept in m_output and each call returns
    // everything written so far.
    m_output += m_process.readAll();
    return m_output;
}

// --- ScreenPatch ---------------------------------------------------------

ScreenPatch::ScreenPatch(const XServer& x, const QRect& area, QRgb colour)
    : m_connection(xcb_connect(x.display().toLocal8Bit().constData(), nullptr))
{
    // On a failed connection m_window stays 0, so isShown() is false and remove() does nothing.
    if (xcb_connection_has_error(m_connection))
        return;
    // The patch goes on the first screen of the server.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The server runs at depth 24: a pixel is the colour's red, green and
    // blue bytes.
    const std::uint32_t values[] = {colour & 0xffffffu, 1};
    // The values follow the mask's bit order, back pixel before override-redirect; masking drops
    // the alpha byte, so 0xff336699 paints 0x336699.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                      static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Mapping is checked, so the constructor returns only once the server has shown the window or
    // refused it; m_window is kept only on success.
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(m_connection, xcb_map_window_checked(m_connection, window)), &std::free);
    if (!error)
        m_window = window;
}

ScreenPatch::~ScreenPatch()
{
    remove();
    // The connection stays open for the object's whole life because the server destroys a client's
    // windows when its connection closes.
    xcb_disconnect(m_connection);
}

bool ScreenPatch::remove()
{
    if (!m_window || xcb_connection_has_error(m_connection))
        return false;
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(m_connection, xcb_destroy_window_checked(m_connection, m_window)),
        &std::free);
    // Cleared even when destroying failed, so the destructor's remove() does not try again.
    m_window = 0;
    return !error;
}

// --- DataFolder ----------------------------------------------------------

DataFolder::DataFolder(bool withDemoData)
{
    // Nothing is copied unless isValid() holds and demo data was asked for.
    if (!isValid() || !withDemoData)
        return;
    const QDir demo(demoDir());
    // Only plain files are listed, so subfolders of the demo data are not copied.
    const QStringList names = demo.entryList(QDir::Files);
    if (names.isEmpty()) {
        // The folder is marked incomplete before QFAIL, which returns from the constructor and
        // leaves the folder as it stands.
        setIncomplete();
        QFAIL(qPrintable(demoDir() + QStringLiteral(": no demo data")));
    }
    for (const QString& name : names) {
        if (!QFile::copy(demo.filePath(name), filePath(name))) {
            setIncomplete();
            QFAIL(qPrintable(name + QStringLiteral(": cannot copy the demo file")));
        }
    }
}

} // namespace velkor::testsupport
