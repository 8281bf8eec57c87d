// The About window on the offscreen platform: its texts and layout, the
// keyboard, and Help > About of the main window.

#include "about/aboutwindow.h"
#include "platform/backends/registry_hive.h"
#include "platform/os/keystate.h"
#include "tests/support/modal.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace velkor;
using testsupport::ModalWatcher;

namespace {

// Services that only record: the registry is empty, so System Info always
// ends in its message, which the window shows in the platform's message box.
struct Recorder
{
    QStringList launched;

    about::SysInfoServices services()
    {
        return {std::make_shared<os::RegistryHive>(),
                [this](const QString& path) { launched << path; },
                [](const QString&) { return QString(); }};
    }
};

QString labelText(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

// The window's buttons by their names in the design.
QPushButton* cmdOK(QWidget* window)
{
    return window->findChild<QPushButton*>(QStringLiteral("cmdOK"));
}
QPushButton* cmdSysInfo(QWidget* window)
{
    return window->findChild<QPushButton*>(QStringLiteral("cmdSysInfo"));
}

QList<about::AboutWindow*> aboutWindows()
{
    QList<about::AboutWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<about::AboutWindow*>(widget))
            windows << about;
    return windows;
}

// The About window Help > About shows, as the user sees it: the one top-level
// window of its name, or null when there is none or more than one.
about::AboutWindow* shownAboutWindow()
{
    const QList<about::AboutWindow*> windows = aboutWindows();
    if (windows.size() != 1 || windows.front()->objectName() != QLatin1String("frmAbout"))
        return nullptr;
    return windows.front();
}

// Presses a key where a user's key goes: to the widget with the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, modifiers);
}

} // namespace

class AboutWindowTest : public QObject
{
    Q_OBJECT

private:
    Recorder m_recorder;
    QPointer<about::AboutWindow> m_window;

    // A shown, active window with recording services.
    about::AboutWindow* open()
    {
        m_recorder = {};
        m_window = new about::AboutWindow(m_recorder.services());
        m_window->show();
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window))
            qWarning("the About window did not become active");
        return m_window;
    }

private Q_SLOTS:
    void cleanup();

    void texts();
    void layout_data();
    void layout();
    void window();
    void etchedLine();
    void focusStartsOnOK();
    void closingKeys_data();
    void closingKeys();
    void sysInfoKeys_data();
    void sysInfoKeys();
    void helpAbout();
};

void AboutWindowTest::cleanup()
{
    for (about::AboutWindow* window : aboutWindows())
        delete window;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ui::MainWindow*>(widget))
            delete widget;
}

void AboutWindowTest::texts()
{
    about::AboutWindow* window = open();
    // The load step has replaced every design text.
    QCOMPARE(window->objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(window->windowTitle(), QStringLiteral("About velkor"));
    QCOMPARE(labelText(window, "lblTitle"), QStringLiteral("velkor"));
    QCOMPARE(labelText(window, "lblVersion"), QStringLiteral("Version 0.1.0"));
    QCOMPARE(labelText(window, "lblDescription"),
             QStringLiteral("A little program to view tactics and maps of the different maps in "
                            "Battlefield 1942. When playing you can shift maps with + and - on "
                            "the numerical kb and mode with * on the same."));
    QCOMPARE(cmdOK(window)->text(), QStringLiteral("OK"));
    QCOMPARE(cmdSysInfo(window)->text(), QStringLiteral("&System Info..."));

    // The credit fits its label, and so does the description.
    for (const char* name : {"lblDisclaimer", "lblDescription"}) {
        auto* label = window->findChild<QLabel*>(QLatin1String(name));
        QVERIFY(!label->text().isEmpty());
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), name);
    }
}

void AboutWindowTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("black");

    QTest::newRow("cmdOK") << QStringLiteral("cmdOK") << QRect(283, 175, 84, 23) << false;
    QTest::newRow("cmdSysInfo") << QStringLiteral("cmdSysInfo") << QRect(284, 205, 83, 23) << false;
    QTest::newRow("lblDescription")
        << QStringLiteral("lblDescription") << QRect(70, 75, 259, 78) << true;
    QTest::newRow("lblTitle") << QStringLiteral("lblTitle") << QRect(70, 16, 259, 32) << true;
    QTest::newRow("lblVersion") << QStringLiteral("lblVersion") << QRect(70, 52, 259, 15) << false;
    QTest::newRow("lblDisclaimer")
        << QStringLiteral("lblDisclaimer") << QRect(17, 175, 258, 55) << true;
}

void AboutWindowTest::layout()
{
    QFETCH(QString, name);
    about::AboutWindow* window = open();
    auto* widget = window->findChild<QWidget*>(name);
    QVERIFY(widget);
    QTEST(widget->geometry(), "geometry");

    QFETCH(bool, black);
    const QColor text = widget->palette().color(QPalette::WindowText);
    if (black)
        QCOMPARE(text, QColor(Qt::black));
    else
        QCOMPARE(text, window->palette().color(QPalette::WindowText));
    // No control has a font of its own.
    QCOMPARE(widget->font(), window->font());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
}

void AboutWindowTest::window()
{
    about::AboutWindow* window = open();
    // The client area at its stored place, and fixed.
    QCOMPARE(window->geometry(), QRect(156, 129, 382, 237));
    QCOMPARE(window->minimumSize(), QSize(382, 237));
    QCOMPARE(window->maximumSize(), QSize(382, 237));
    // A title bar with a close box only, and no taskbar entry.
    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType(), Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Modeless, without an owner, and one of the windows that keep the
    // program running.
    QVERIFY(!window->parentWidget());
    QVERIFY(!window->windowHandle()->transientParent());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    QVERIFY(window->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(window->palette().color(QPalette::Window),
             QApplication::palette(window).color(QPalette::Window));
}

void AboutWindowTest::etchedLine()
{
    about::AboutWindow* window = open();
    const QList<QWidget*> lines = window->findChildren<QWidget*>(QStringLiteral("Line1"));
    QCOMPARE(lines.size(), 2);
    for (QWidget* line : lines)
        QVERIFY(line->testAttribute(Qt::WA_TransparentForMouseEvents));

    const QImage face = window->grab().toImage();
    QCOMPARE(face.size(), QSize(382, 237));
    const QRgb grey = qRgb(128, 128, 128);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    // The grey line from 6 to 377 on row 163, the white one from 7 to 377,
    // two rows thick, just below; the end points are not drawn.
    QCOMPARE(face.pixel(5, 163), background);
    for (int x : {6, 7, 200, 376})
        QCOMPARE(face.pixel(x, 163), grey);
    QCOMPARE(face.pixel(377, 163), background);
    QCOMPARE(face.pixel(6, 164), background);
    for (int y : {164, 165})
        for (int x : {7, 200, 376})
            QCOMPARE(face.pixel(x, y), white);
    QCOMPARE(face.pixel(377, 164), background);
    QCOMPARE(face.pixel(200, 162), background);
    QCOMPARE(face.pixel(200, 166), background);
}

void AboutWindowTest::focusStartsOnOK()
{
    about::AboutWindow* window = open();
    QCOMPARE(QApplication::focusWidget(), cmdOK(window));
    QVERIFY(cmdOK(window)->isDefault());
    // Only the buttons take the focus, OK first.
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cmdSysInfo(window));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cmdOK(window));
}

void AboutWindowTest::closingKeys_data()
{
    QTest::addColumn<bool>("onSysInfo");
    QTest::addColumn<int>("key");

    QTest::newRow("Esc on OK") << false << int(Qt::Key_Escape);
    QTest::newRow("Esc on System Info") << true << int(Qt::Key_Escape);
    QTest::newRow("Enter on OK") << false << int(Qt::Key_Return);
    QTest::newRow("keypad Enter on OK") << false << int(Qt::Key_Enter);
    QTest::newRow("space on OK") << false << int(Qt::Key_Space);
}

void AboutWindowTest::closingKeys()
{
    QFETCH(bool, onSysInfo);
    QFETCH(int, key);
    about::AboutWindow* window = open();
    if (onSysInfo)
        cmdSysInfo(window)->setFocus();

    const ModalWatcher watcher;
    press(Qt::Key(key));
    // Closing unloads: the window is destroyed.
    QTRY_VERIFY(m_window.isNull());
    QVERIFY(watcher.messages().isEmpty());
}

void AboutWindowTest::sysInfoKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("focusFirst");

    QTest::newRow("Enter on System Info") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("space on System Info") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("access key Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << false;
}

void AboutWindowTest::sysInfoKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, focusFirst);
    about::AboutWindow* window = open();
    if (focusFirst)
        cmdSysInfo(window)->setFocus();

    // The button reaches the launcher, whose message the window shows in the
    // platform's plain message box.
    const ModalWatcher watcher;
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // An access key clicks with a short delay, as it shows the button pressed.
    QTRY_COMPARE(watcher.messages().size(), 1);
    testsupport::verifyPlainMessage(
        watcher.messages().first(),
        QStringLiteral("System Information Is Unavailable At This Time"));
    QVERIFY(m_recorder.launched.isEmpty());
    // The window stays open, also once the box is gone and whatever was
    // left to delete is deleted.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window.isNull());
    QVERIFY(window->isVisible());
}

void AboutWindowTest::helpAbout()
{
    QDir::setCurrent(QStringLiteral(VELKOR_DEMO_DIR));
    auto* main = new ui::MainWindow(std::make_unique<os::NoKeyState>());
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    auto* aboutItem = main->findChild<QAction*>(QStringLiteral("about"));
    QVERIFY(aboutItem);

    // Two clicks, one window: the second only brings it to the front.
    aboutItem->trigger();
    QCOMPARE(aboutWindows().size(), 1);
    QPointer<about::AboutWindow> first = shownAboutWindow();
    QVERIFY(first && first->isVisible());
    QVERIFY(!first->parentWidget());
    QVERIFY(QTest::qWaitForWindowActive(first));
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
    aboutItem->trigger();
    QCOMPARE(aboutWindows().size(), 1);
    QCOMPARE(shownAboutWindow(), first.data());
    QVERIFY(QTest::qWaitForWindowActive(first));

    // Ctrl+S is the main window's: in the About window it saves nothing and
    // tells nothing; back in the main window it runs the save, which in map
    // view only says why it cannot.
    {
        ModalWatcher watcher;
        QTest::keyClick(first, Qt::Key_S, Qt::ControlModifier);
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(watcher.messages().size(), 1);
        QCOMPARE(watcher.messages().first().text,
                 QStringLiteral("Must have tactics open to save!"));
    }
    first->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(first));

    // After OK the next click loads a fresh window, with the focus on OK.
    cmdSysInfo(first)->setFocus();
    cmdOK(first)->click();
    QTRY_VERIFY(first.isNull());
    QVERIFY(!shownAboutWindow());
    aboutItem->trigger();
    QPointer<about::AboutWindow> second = shownAboutWindow();
    QVERIFY(second && second->isVisible());
    QCOMPARE(aboutWindows().size(), 1);
    QCOMPARE(second->windowTitle(), QStringLiteral("About velkor"));
    QCOMPARE(labelText(second, "lblVersion"), QStringLiteral("Version 0.1.0"));
    QVERIFY(QTest::qWaitForWindowActive(second));
    QCOMPARE(QApplication::focusWidget(), cmdOK(second));

    // Closing the main window leaves the About window open.
    QPointer<ui::MainWindow> mainAlive = main;
    main->close();
    QTRY_VERIFY(mainAlive.isNull());
    QVERIFY(second && second->isVisible());
}

QTEST_MAIN(AboutWindowTest)
#include "tst_aboutwindow.moc"
