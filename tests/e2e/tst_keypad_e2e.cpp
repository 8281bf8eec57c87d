// The real velkor binary in a private X server while another client has the
// focus, as the game would: keypad keys injected through XTEST switch the map,
// checked by pixel on the screen.

#include "tests/support/xsession.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QTest>

using namespace velkor::testsupport;

namespace {

constexpr int clientHeight = 618; // below the menu bar
constexpr int frame = 2;          // the picture pane's sunken border
// The part of the picture that the window shows: its lowest rows lie below
// the client area.
constexpr QSize visible{512, clientHeight - frame};

QImage demoPicture(const QString& key)
{
    return QImage(QDir(demoDir()).filePath(key + QStringLiteral(".gif")))
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class KeypadE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;

    // The share of the visible picture whose pixels the screen shows as they
    // are in `picture`.
    double shownShare(const Program& velkor, const QImage& picture) const
    {
        const QRect window = velkor.geometry();
        const QImage screen = m_x->screenshot();
        if (window.isNull() || screen.isNull())
            return 0;
        const QPoint origin = velkor.paneOrigin();
        int same = 0;
        for (int y = 0; y < visible.height(); ++y)
            for (int x = 0; x < visible.width(); ++x)
                same += screen.pixel(origin + QPoint(x, y)) == picture.pixel(x, y);
        return double(same) / (visible.width() * visible.height());
    }

    bool shows(const Program& velkor, const QImage& picture) const
    {
        return shownShare(velkor, picture) > 0.999;
    }

    // The key code the server gives a key name, as xmodmap lists it.
    QString keycodeOf(const QString& keysym) const
    {
        const RunResult map = m_x->run(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
        for (const QByteArray& line : map.out.split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() > 3 && words[0] == "keycode" && words[3] == keysym.toLatin1())
                return QString::fromLatin1(words[1]);
        }
        return {};
    }

    QString focusedWindow() const
    {
        return QString::fromLatin1(m_x->xdotool({QStringLiteral("getwindowfocus")}).out.trimmed());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
    }

    // Keypad + held across two ticks while another client is in front: with
    // the server's auto-repeat on, the key is pressed again between the ticks
    // and Velkor steps at both, as on Windows; with it off, the first tick
    // sees a new press and the second only a key that is down, one step.
    void heldPlusStepsWhileAnotherClientIsInFront_data()
    {
        QTest::addColumn<bool>("autoRepeat");
        QTest::newRow("auto-repeat on: a step a tick") << true;
        QTest::newRow("auto-repeat off: one step") << false;
    }
    void heldPlusStepsWhileAnotherClientIsInFront()
    {
        QFETCH(bool, autoRepeat);
        const QImage battleaxe = demoPicture(QStringLiteral("battleaxe"));
        const QImage berlin = demoPicture(QStringLiteral("berlin"));
        const QImage bocage = demoPicture(QStringLiteral("bocage"));
        QVERIFY(!battleaxe.isNull() && !berlin.isNull() && !bocage.isNull());
        QVERIFY(m_x->run(QStringLiteral("xset"),
                         {QStringLiteral("r"),
                          autoRepeat ? QStringLiteral("on") : QStringLiteral("off")})
                    .ok());

        DataFolder folder;
        QVERIFY(folder.isValid());
        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QTRY_VERIFY(shows(velkor, battleaxe));

        Program game(*m_x, QDir::tempPath(), QStringLiteral(KEYPAD_WINDOW_BINARY));
        QVERIFY2(game.start(QStringLiteral("keypad-window")), qPrintable(game.error()));
        QCOMPARE(focusedWindow(), game.windowId());

        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}).ok());
        const auto release = qScopeGuard([&] {
            m_x->xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")});
        });
        QTRY_VERIFY2(
            shows(velkor, berlin),
            qPrintable(
                QStringLiteral("%1 of the picture is Berlin's").arg(shownShare(velkor, berlin))));
        if (autoRepeat) {
            // Still held: the next tick steps again.
            QTRY_VERIFY2(shows(velkor, bocage),
                         qPrintable(QStringLiteral("%1 of the picture is Bocage's")
                                        .arg(shownShare(velkor, bocage))));
        } else {
            // Keypad - pressed while + is still held: the tick that takes it
            // also sees + held, which must not step again. The map goes back
            // to Battleaxe; a step of + at that tick would leave it on
            // Berlin, and at a later one would show Bocage. (A tap between
            // two ticks counts nowhere, so - is held too; and it does not
            // repeat itself, so that + stays the key the server would
            // repeat.)
            const QString minus = keycodeOf(QStringLiteral("KP_Subtract"));
            QVERIFY(!minus.isEmpty());
            QVERIFY(m_x->run(QStringLiteral("xset"), {QStringLiteral("-r"), minus}).ok());
            const auto repeatMinus = qScopeGuard([&] {
                m_x->run(QStringLiteral("xset"), {QStringLiteral("r"), minus});
            });
            QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Subtract")}).ok());
            const auto releaseMinus = qScopeGuard([&] {
                m_x->xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Subtract")});
            });
            QTRY_VERIFY(shows(velkor, battleaxe) || shows(velkor, bocage));
            QVERIFY2(shows(velkor, battleaxe),
                     qPrintable(QStringLiteral("%1 of the picture is Bocage's")
                                    .arg(shownShare(velkor, bocage))));
        }
        QCOMPARE(focusedWindow(), game.windowId());
        QVERIFY(velkor.isRunning());
    }
};

QTEST_MAIN(KeypadE2E)
#include "tst_keypad_e2e.moc"
