#include "platform/widgets/busy.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <exception>
#include <memory>

namespace velkor::platform {

namespace {

// Takes every input event of the program while it is installed, and the
// requests to close the window that the user makes, which it remembers.
class InputTaker : public QObject
{
public:
    explicit InputTaker(QWidget& window) : m_window(&window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputTaker() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool closeAsked() const { return m_closeAsked; }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // The user's request, which the desktop sends: the program's own
            // close() is no spontaneous event.
            if (!event->spontaneous() || receiver != m_window)
                return false;
            m_closeAsked = true;
            event->ignore();
            return true;
        default:
            // Keys (with the ones shortcuts are looked up with), the
            // mouse, the wheel, touch, tablets, context menus.
            return event->isInputEvent();
        }
    }

private:
    QPointer<QWidget> m_window;
    bool m_closeAsked = false;
};

} // namespace

void runWhileBusy(QWidget& window, const std::function<void()>& work)
{
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    const InputTaker taker(window);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Also ends at once when the program is asked to end (an exit ends every
    // event loop); the work is waited for all the same.
    loop.exec();
    worker->wait();
    QGuiApplication::restoreOverrideCursor();
    if (taker.closeAsked())
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velkor::platform
