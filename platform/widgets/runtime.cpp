#include "platform/widgets/runtime.h"

#include "platform/error.h"
#include "platform/identity.h"
#include "platform/os/process.h"
#include "platform/os/windowevents.h"
#include "platform/widgets/messagebox.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QThread>

#include <memory>

#include <cstdio>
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
    os::watchEndRequests(&Runtime::endRequested);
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

bool prepareWindowingPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (!os::displayNamed()) {
        std::fprintf(stderr, "%s\n", os::missingDisplay());
        return false;
    }
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    qputenv("QT_QPA_PLATFORM", "xcb");
    platformChosenHere = true;
    return true;
}

} // namespace velkor::platform
