// Help > About in the real velkor binary on a private X server: the window
// it opens, and a program that ends only when its last window is closed.

#include "tests/support/xsession.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

using namespace velkor::testsupport;

namespace {

const QString aboutName = QStringLiteral("About velkor");
// The About window's client area on the screen.
constexpr QPoint aboutOrigin{156, 129};

// Closes a window and waits until it is gone. Now and then a Qt window on a
// bare Xvfb does not act on the request (a plain Qt program too), so it is
// sent again, as a user would click the close box again.
bool closeWindow(const XServer& x, const QString& windowId, const QString& name)
{
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        if (!x.sendDeleteWindow(windowId))
            return false;
        for (const QDeadlineTimer retry(1500); !retry.hasExpired(); QTest::qWait(50)) {
            if (!x.visibleWindows(name).contains(windowId))
                return true;
        }
    }
    return false;
}

// Help > About from the keyboard: Alt reaches the menu bar (the captions have
// no access keys), Left wraps round to Help, Down opens it at About.
bool helpAbout(const Program& velkor)
{
    return velkor.focus() && velkor.key(QStringLiteral("alt")) &&
           velkor.key(QStringLiteral("Left Down Return"));
}

// The window that has the keyboard focus, as xdotool names windows.
QString focusedWindow(const XServer& x)
{
    return QString::fromLatin1(x.xdotool({QStringLiteral("getwindowfocus")}).out.trimmed());
}

// The etched separator at its place on the screen, grey above white.
bool showsSeparator(const XServer& x)
{
    const QImage screen = x.screenshot();
    if (screen.isNull())
        return false;
    const QRgb grey = qRgb(128, 128, 128);
    const QRgb white = qRgb(255, 255, 255);
    for (const int at : {7, 190, 376}) {
        if (screen.pixel(aboutOrigin + QPoint(at, 163)) != grey ||
            screen.pixel(aboutOrigin + QPoint(at, 164)) != white ||
            screen.pixel(aboutOrigin + QPoint(at, 165)) != white)
            return false;
    }
    return true;
}

} // namespace

class AboutE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
    }

    void helpAboutOpensOneWindow()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QVERIFY(m_x->visibleWindows(aboutName).isEmpty());

        QVERIFY(helpAbout(velkor));
        QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindows(aboutName).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(showsSeparator(*m_x), 20000);

        // Again, with the main window in front: the window that is there
        // takes the focus, and it is still the only one.
        const QString about = m_x->visibleWindows(aboutName).value(0);
        QVERIFY(helpAbout(velkor));
        QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(*m_x), about, 20000);
        QCOMPARE(m_x->visibleWindows(aboutName), QStringList{about});

        // Esc closes it, and the next Help > About opens it again.
        QVERIFY(m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                              m_x->visibleWindows(aboutName).value(0)})
                    .ok());
        QVERIFY(velkor.key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->visibleWindows(aboutName).isEmpty(), 20000);
        QVERIFY(helpAbout(velkor));
        QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindows(aboutName).size(), 1, 20000);
        QVERIFY(velkor.isRunning());
    }

    void programEndsWithItsLastWindow()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QVERIFY(helpAbout(velkor));
        QTRY_COMPARE_WITH_TIMEOUT(m_x->visibleWindows(aboutName).size(), 1, 20000);

        // The main window goes; the About window and the program stay: the
        // About window still answers the keyboard afterwards (Tab takes the
        // focus to System Info..., which redraws both buttons).
        QVERIFY(closeWindow(*m_x, velkor.windowId(), QStringLiteral("Velkor")));
        const QString about = m_x->visibleWindows(aboutName).value(0);
        QVERIFY(
            m_x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), about}).ok());
        const QImage before = m_x->screenshot();
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("Tab")}).ok());
        QTRY_VERIFY_WITH_TIMEOUT(m_x->screenshot() != before, 20000);
        QVERIFY(velkor.isRunning());
        QCOMPARE(m_x->visibleWindows(aboutName), QStringList{about});

        // OK closes the last window, and the program ends normally.
        const QPoint ok = aboutOrigin + QPoint(283 + 42, 175 + 11);
        QVERIFY(
            m_x->xdotool({QStringLiteral("mousemove"), QString::number(ok.x()),
                          QString::number(ok.y()), QStringLiteral("click"), QStringLiteral("1")})
                .ok());
        QTRY_VERIFY_WITH_TIMEOUT(!velkor.isRunning(), 20000);
        QCOMPARE(velkor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velkor.exitCode(), 0);
    }
};

QTEST_MAIN(AboutE2E)
#include "tst_about_e2e.moc"
