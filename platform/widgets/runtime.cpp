#include "platform/widgets/runtime.h"

#include "platform/error.h"
#include "platform/identity.h"
#include "platform/os/process.h"
#include "platform/os/windowevents.h"
#include "platform/widgets/messagebox.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <list>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <new>

// The icon images are compiled into this library; Q_INIT_RESOURCE must be
// called outside any namespace.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace velkor::platform {

namespace {
// The program's error for whatever left a handler: its own as it is, and one
// that is not the program's (out of memory, a library's failure) with its
// text, so that it is said and ends the program the same way instead of
// aborting without a word.
Error asError(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return *own;
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return Error(Error::UnexpectedError, QStringLiteral("Out of memory"));
    return Error(Error::UnexpectedError, QString::fromLocal8Bit(error.what()));
}

// Ends the program, as a request to end it does, when another program
// destroys the main window, which is then gone for good: what must be kept
// is kept as the program ends.
class DestroyedWindowWatch final : public QAbstractNativeEventFilter
{
public:
    explicit DestroyedWindowWatch(QWidget* window) : m_window(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (m_window && m_window->internalWinId() &&
            os::isWindowDestroyed(std::string_view(eventType.constData(), eventType.size()),
                                  message, m_window->internalWinId()))
            QCoreApplication::exit(0);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// What keepAtTheEnd() was given.
struct EndKeeping
{
    std::function<QString()> keep;
    std::function<QString()> keepHandedOn;
    bool kept = false;
};

// Held while a keep runs, so that a second request to end the program waits
// for the one the GUI thread is making, and a window going waits for the
// second request's.
QMutex& endKeepingLock()
{
    static QMutex lock;
    return lock;
}

std::list<EndKeeping*>& endKeepings()
{
    static std::list<EndKeeping*> keepings;
    return keepings;
}

void sayUnkept(const QString& reason)
{
    if (!reason.isEmpty())
        std::fprintf(stderr, "velkor: %s\n",
                     says(os::Words::NotKeptAtEnd).arg(reason).toLocal8Bit().constData());
}

// On the GUI thread: every keep that has not run.
void keepAllAtTheEnd()
{
    const QMutexLocker locked(&endKeepingLock());
    for (EndKeeping* keeping : endKeepings()) {
        if (!std::exchange(keeping->kept, true))
            sayUnkept(keeping->keep());
    }
}

// On any thread: what was handed on.
void keepHandedOnAtTheEnd()
{
    const QMutexLocker locked(&endKeepingLock());
    for (EndKeeping* keeping : endKeepings())
        sayUnkept(keeping->keepHandedOn());
}

// The process ends by exit() while the application lives: the toolkit ended
// it. On the GUI thread the program's state can be read as it is; on any
// other, the GUI thread may be changing it.
void keepAsTheProcessExits()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        keepAllAtTheEnd();
    else
        keepHandedOnAtTheEnd();
}

bool keepAsTheProcessExitsRegistered()
{
    // What the handler uses is made first, so that it is gone only after
    // the handler has run.
    endKeepingLock();
    endKeepings();
    return std::atexit(keepAsTheProcessExits) == 0;
}

// How long a second request to end the program gives the GUI thread to keep
// everything itself, before it keeps what was handed on and ends it.
constexpr int guiKeepWait = 2000;

// Whether the program itself chose the windowing platform through the
// environment, which programs it starts must not inherit.
bool platformChosenHere = false;

// The process is prepared before the toolkit starts, which may already warn.
int& preparedProcess(int& argc)
{
    os::prepareProcess();
    return argc;
}
} // namespace

Runtime::Runtime(int& argc, char** argv) : QApplication(preparedProcess(argc), argv)
{
    if (platformChosenHere)
        qunsetenv("QT_QPA_PLATFORM");
    setApplicationName(identity().title);
    setApplicationVersion(QStringLiteral("%1.%2.%3")
                              .arg(identity().major)
                              .arg(identity().minor)
                              .arg(identity().revision));
    setIconSoon();
    os::watchEndRequests(&Runtime::endRequested, &Runtime::endInsisted);
}

void Runtime::setIconSoon()
{
    // The default icon of every window, the main window's and the About
    // box's. Its pictures are decoded on a thread of their own, so that the
    // first window shows without waiting for them; the icon is set once
    // they are, which the desktop then shows.
    initIconResources();
    auto images = std::make_shared<QList<QImage>>();
    QThread* decoder = QThread::create([images] {
        for (const int size : {VELKOR_ICON_SIZES})
            images->append(QImage(QStringLiteral(":/velkor/icons/%1.png").arg(size)));
    });
    connect(decoder, &QThread::finished, this, [this, decoder, images] {
        QIcon icon;
        for (const QImage& image : std::as_const(*images))
            icon.addPixmap(QPixmap::fromImage(image));
        setWindowIcon(icon);
        decoder->deleteLater();
    });
    decoder->start();
}

void Runtime::endRequested(int request)
{
    // On the thread that watches the requests: the event loop takes it up.
    QCoreApplication* app = instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [request] {
            if (auto* runtime = dynamic_cast<Runtime*>(instance())) {
                runtime->m_endRequest = request;
                runtime->exit(0);
            }
        },
        Qt::QueuedConnection);
}

void Runtime::endInsisted(int request)
{
    // A GUI thread that answers keeps everything, also the notes on screen;
    // one that does not (a save that hangs) handed them on before it began.
    auto kept = std::make_shared<QSemaphore>();
    if (QCoreApplication* app = instance()) {
        QMetaObject::invokeMethod(
            app,
            [kept] {
                keepAllAtTheEnd();
                kept->release();
            },
            Qt::QueuedConnection);
    }
    kept->tryAcquire(1, guiKeepWait);
    keepHandedOnAtTheEnd();
    os::endAsAsked(request);
}

int Runtime::run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow)
{
    std::unique_ptr<QWidget> window;
    try {
        window = createMainWindow();
    } catch (const std::exception& error) {
        messageBox(asError(error).message());
        return errorExitStatus;
    }
    // The window deletes itself when it is closed; the runtime only starts it.
    QWidget* shown = window.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    DestroyedWindowWatch watch(shown);
    installNativeEventFilter(&watch);
    shown->show();
    // exit() does nothing before the event loop runs: an error while the
    // window was being shown ends the program here.
    if (m_failed)
        return errorExitStatus;
    const int status = exec();
    if (m_endRequest)
        os::endAsAsked(m_endRequest);
    return status;
}

bool Runtime::notify(QObject* receiver, QEvent* event)
{
    if (m_failed)
        return false;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        fail(asError(error));
        return true;
    }
}

void Runtime::fail(const Error& error)
{
    // One report is enough: an error raised while the report is open is dropped.
    if (m_reporting)
        return;
    m_reporting = true;
    messageBox(error.message());
    m_failed = true;
    exit(errorExitStatus);
}

std::shared_ptr<void> keepAtTheEnd(std::function<QString()> keep,
                                   std::function<QString()> keepHandedOn)
{
    static const bool atExit = keepAsTheProcessExitsRegistered();
    Q_UNUSED(atExit);
    auto* keeping = new EndKeeping{std::move(keep), std::move(keepHandedOn)};
    {
        const QMutexLocker locked(&endKeepingLock());
        endKeepings().push_back(keeping);
    }
    auto* context = new QObject;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, context, keepAllAtTheEnd);
    return std::shared_ptr<void>(context, [keeping](void* context) {
        delete static_cast<QObject*>(context);
        {
            const QMutexLocker locked(&endKeepingLock());
            endKeepings().remove(keeping);
        }
        delete keeping;
    });
}

bool prepareWindowingPlatform()
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen.isEmpty() && !os::displayNamed()) {
        std::fprintf(stderr, "%s\n", os::missingDisplay());
        return false;
    }
    // Qt's X11 platform aborts the program where no server answers.
    const bool x11 =
        chosen.isEmpty() ? !qEnvironmentVariableIsEmpty("DISPLAY") : chosen.startsWith("xcb");
    if (x11 && !os::x11DisplayAnswers()) {
        // Qt's own choice, Wayland, may still open the window.
        if (chosen.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return true;
        std::fprintf(stderr,
                     "velkor: cannot open the X11 display \"%s\": no X server answers there\n",
                     qgetenv("DISPLAY").constData());
        return false;
    }
    if (!chosen.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    qputenv("QT_QPA_PLATFORM", "xcb");
    platformChosenHere = true;
    return true;
}

} // namespace velkor::platform
