// Typed notes in the real velkor binary on a private X server, typed with
// real keys: they stay when the keypad switches away and back, and outlast
// the window's close, its destruction by another program, a request to end
// the program, the loss of the display and a kill; a save ends them, what
// is typed while a slow disk holds the save goes nowhere, and a save that
// hangs does not keep a second request from ending the program.

#include "tests/support/xsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <csignal>
#include <memory>

using namespace velkor::testsupport;

namespace {

constexpr int clientHeight = 618; // below the menu bar
const QString notes = QStringLiteral("axis_battleaxe.txt");
const QByteArray fileNotes = "Hold the ridge.\r\n";
const QString typed = QStringLiteral("Flank at dawn.");
const QByteArray withTyped = fileNotes + typed.toUtf8() + "\r\n";

// Mods > Tactics > Axis from the keyboard: Alt reaches the menu bar, then
// the arrows.
bool showAxisNotes(const Program& velkor)
{
    return velkor.focus() && velkor.key(QStringLiteral("alt")) &&
           velkor.key(QStringLiteral("Right Right Down Down Right Down Return"));
}

// Types at the end of the notes on screen, as a player would: a click into
// them, then Ctrl+End.
bool typeAtTheEnd(const Program& velkor, const QString& text)
{
    const QRect window = velkor.geometry();
    return velkor.click(QPoint(250, window.height() - clientHeight + 200)) &&
           velkor.key(QStringLiteral("ctrl+End")) && velkor.type(text);
}

// The program's flushes in the map folder held, through the fault-injection
// library, until the file `release` names appears.
void holdFlushes(Program& velkor, const QString& folder, const QString& release)
{
    velkor.preload(QStringLiteral(VELKOR_FAILSHIM));
    velkor.setEnvironmentValue(QStringLiteral("VELKOR_HOLD_SYNC_IN"),
                               QFileInfo(folder).canonicalFilePath());
    velkor.setEnvironmentValue(QStringLiteral("VELKOR_HOLD_SYNC_UNTIL"), release);
}

} // namespace

class UnsavedE2E : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;

    // The notes part of the window, as on screen now.
    QImage notesOnScreen(const Program& velkor, const XServer* x = nullptr) const
    {
        return (x ? x : m_x.get())->screenshot().copy(QRect(velkor.paneOrigin(), QSize(512, 300)));
    }

    // Types at the end of the notes on screen and waits until the window
    // shows what was typed: the program has taken it.
    bool typeAndSee(const Program& velkor, const XServer& x, const QString& text)
    {
        const QImage before = notesOnScreen(velkor, &x);
        if (!typeAtTheEnd(velkor, text))
            return false;
        QImage last;
        return QTest::qWaitFor(
            [&] {
                const QImage now = notesOnScreen(velkor, &x);
                const bool drawn = !sameText(now, before) && sameText(now, last);
                last = now;
                return drawn;
            },
            20000);
    }

    // Whether two pictures of the notes show the same text: the text
    // cursor, which blinks, may differ.
    static bool sameText(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return false;
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y);
        return differing < 40;
    }

    // Holds a keypad key until the notes on screen change from `from` (or,
    // with `until`, show it).
    bool holdKeypad(const Program& velkor, const QString& key, const QImage& from,
                    const QImage& until = {})
    {
        if (!m_x->xdotool({QStringLiteral("keydown"), key}).ok())
            return false;
        bool done = false;
        for (const QDeadlineTimer deadline(10000); !done && !deadline.hasExpired();
             QTest::qWait(50)) {
            const QImage now = notesOnScreen(velkor);
            done = until.isNull() ? !sameText(now, from) : sameText(now, until);
        }
        return m_x->xdotool({QStringLiteral("keyup"), key}).ok() && done;
    }

    // Asks the window to close as a window manager's close box does, until
    // the program has ended.
    bool closeWindow(Program& velkor)
    {
        if (!m_x->sendDeleteWindow(velkor.windowId()))
            return false;
        for (const QDeadlineTimer deadline(30000); velkor.isRunning() && !deadline.hasExpired();) {
            // A Qt window on a bare Xvfb now and then misses the request: it
            // is sent again, as a user clicks again.
            for (const QDeadlineTimer retry(1500); velkor.isRunning() && !retry.hasExpired();
                 QTest::qWait(50)) {
            }
            if (velkor.isRunning() && !m_x->sendDeleteWindow(velkor.windowId()))
                return false;
        }
        return !velkor.isRunning();
    }

    // The copies of unsaved notes that programs on the server (or with
    // another data folder) keep.
    QStringList keptCopies(const QString& dataHome = {}) const
    {
        return QDir((dataHome.isEmpty() ? m_x->dataHome() : dataHome) +
                    QStringLiteral("/io.github.velkor/unsaved"))
            .entryList({QStringLiteral("*.notes")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
        // A held key counts once.
        QVERIFY(
            m_x->run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}).ok());
    }

    void cleanupTestCase() { m_x.reset(); }

    // Keypad + then -, pressed while the notes have the focus: the notes of
    // the next map, then the typed notes again, without the keys' characters;
    // Ctrl+S saves them.
    void keptAcrossKeypadSwitches()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        folder.write(notes, fileNotes);
        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        const QImage picture = notesOnScreen(velkor);
        QVERIFY(showAxisNotes(velkor));
        QTRY_VERIFY(!sameText(notesOnScreen(velkor), picture));
        const QImage shown = notesOnScreen(velkor);
        QVERIFY(typeAtTheEnd(velkor, typed));
        // The typed notes, once drawn whole: the same twice in a row.
        QImage typedNotes;
        const auto drawn = [&] {
            const QImage now = notesOnScreen(velkor);
            const bool same = !sameText(now, shown) && sameText(now, typedNotes);
            typedNotes = now;
            return same;
        };
        QTRY_VERIFY(drawn());

        QVERIFY(holdKeypad(velkor, QStringLiteral("KP_Add"), typedNotes));
        QVERIFY(
            holdKeypad(velkor, QStringLiteral("KP_Subtract"), notesOnScreen(velkor), typedNotes));
        QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
        QTRY_COMPARE(folder.read(notes), withTyped);
    }

    void outlastTheProgram_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("saved");
        QTest::newRow("window closed") << "close" << false;
        QTest::newRow("window destroyed by another program") << "destroy" << false;
        QTest::newRow("SIGTERM") << "term" << false;
        QTest::newRow("SIGHUP") << "hup" << false;
        QTest::newRow("SIGQUIT") << "quit" << false;
        QTest::newRow("the X server ended") << "server" << false;
        QTest::newRow("cut off from the X server (xkill)") << "xkill" << false;
        QTest::newRow("kill -9 once typing paused") << "kill" << false;
        QTest::newRow("saved, then the window closed") << "close" << true;
    }

    // Notes typed, then the program ended: the next start in the same map
    // folder shows them, and Ctrl+S saves them. Saved notes are not kept:
    // the next start shows the file.
    void outlastTheProgram()
    {
        QFETCH(QString, end);
        QFETCH(bool, saved);
        DataFolder folder;
        QVERIFY(folder.isValid());
        folder.write(notes, fileNotes);
        // A server of the row's own, where the row ends it.
        std::unique_ptr<XServer> own;
        if (end == QLatin1String("server")) {
            own = std::make_unique<XServer>();
            QVERIFY2(own->isRunning(), qPrintable(own->error()));
        }
        const XServer& x = own ? *own : *m_x;
        {
            Program velkor(x, folder.path());
            QVERIFY2(velkor.start(), qPrintable(velkor.error()));
            QVERIFY(showAxisNotes(velkor));
            QVERIFY(typeAndSee(velkor, x, typed));
            if (saved) {
                QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
                QTRY_COMPARE(folder.read(notes), withTyped);
            }
            if (end == QLatin1String("close")) {
                QVERIFY(closeWindow(velkor));
                QCOMPARE(velkor.exitStatus(), QProcess::NormalExit);
                QCOMPARE(velkor.exitCode(), 0);
            } else if (end == QLatin1String("destroy")) {
                QVERIFY(m_x->destroyWindow(velkor.windowId()));
                QTRY_VERIFY_WITH_TIMEOUT(!velkor.isRunning(), 20000);
                QCOMPARE(velkor.exitStatus(), QProcess::NormalExit);
                QCOMPARE(velkor.exitCode(), 0);
            } else if (end == QLatin1String("server") || end == QLatin1String("xkill")) {
                // Cut off from its display, the program keeps the notes,
                // then ends as the toolkit ends it: no crash.
                if (own)
                    own->stop();
                else
                    QVERIFY(m_x->killClient(velkor.windowId()));
                QTRY_VERIFY_WITH_TIMEOUT(!velkor.isRunning(), 20000);
                QCOMPARE(velkor.exitStatus(), QProcess::NormalExit);
            } else if (end == QLatin1String("kill")) {
                QTRY_COMPARE_WITH_TIMEOUT(keptCopies().size(), 1, 10000);
                QVERIFY(velkor.endWith(SIGKILL));
            } else {
                const int signal = end == QLatin1String("term")   ? SIGTERM
                                   : end == QLatin1String("quit") ? SIGQUIT
                                                                  : SIGHUP;
                QVERIFY(velkor.endWith(signal));
                // Ended as the signal ends a program.
                QCOMPARE(velkor.exitStatus(), QProcess::CrashExit);
            }
        }
        QCOMPARE(folder.read(notes), saved ? withTyped : fileNotes);
        if (saved)
            folder.write(notes, "Rewritten by another editor.\r\n");

        Program velkor(*m_x, folder.path());
        if (own)
            velkor.setEnvironmentValue(QStringLiteral("XDG_DATA_HOME"), own->dataHome());
        // Its title marks the notes kept from the start.
        QVERIFY2(velkor.start(saved ? QStringLiteral("Velkor") : QStringLiteral("Velkor*")),
                 qPrintable(velkor.error()));
        QVERIFY(showAxisNotes(velkor));
        QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
        const QByteArray expected =
            saved ? QByteArray("Rewritten by another editor.\r\n") : withTyped;
        QTRY_COMPARE(folder.read(notes), expected);
        QTRY_COMPARE(keptCopies(own ? own->dataHome() : m_x->dataHome()), QStringList());
    }

    // Notes that cannot be kept as the program ends, its data folder out of
    // reach, are not dropped without a word: it says so on standard error.
    void unkeptAtTheEndIsSaid()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        folder.write(notes, fileNotes);
        TempFolder data;
        QVERIFY(data.isValid());
        data.write(QStringLiteral("a file"), "Not a folder.\n");
        Program velkor(*m_x, folder.path());
        velkor.setEnvironmentValue(QStringLiteral("XDG_DATA_HOME"),
                                   data.filePath(QStringLiteral("a file/data")));
        // Nor in the temporary folder.
        velkor.setEnvironmentValue(QStringLiteral("TMPDIR"),
                                   data.filePath(QStringLiteral("a file/temporary")));
        QVERIFY2(velkor.start(), qPrintable(velkor.error()));
        QVERIFY(showAxisNotes(velkor));
        QVERIFY(typeAndSee(velkor, *m_x, typed));
        QVERIFY(velkor.endWith(SIGTERM));
        QCOMPARE(velkor.exitStatus(), QProcess::CrashExit);
        const QByteArray said = velkor.output();
        QVERIFY2(said.contains("velkor: the unsaved notes could not be kept as Velkor ended: "),
                 said.constData());
        QCOMPARE(folder.read(notes), fileNotes);
    }

    // A save that hangs on a disk that no longer answers: the first request
    // to end the program waits for it, as for any save; a second ends the
    // program once the notes typed are kept, and the next start shows them.
    void secondRequestEndsAHungSave()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        folder.write(notes, fileNotes);
        TempFolder markers;
        QVERIFY(markers.isValid());
        const QString release = markers.filePath(QStringLiteral("release"));
        {
            Program velkor(*m_x, folder.path());
            holdFlushes(velkor, folder.path(), release);
            QVERIFY2(velkor.start(), qPrintable(velkor.error()));
            QVERIFY(showAxisNotes(velkor));
            QVERIFY(typeAndSee(velkor, *m_x, typed));
            QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + QStringLiteral(".held")), 20000);
            // Two kinds, which the system never merges into one.
            QVERIFY(velkor.sendSignal(SIGTERM));
            QVERIFY(velkor.sendSignal(SIGINT));
            QTRY_VERIFY_WITH_TIMEOUT(!velkor.isRunning(), 20000);
            QCOMPARE(velkor.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(folder.read(notes), fileNotes);

        Program velkor(*m_x, folder.path());
        QVERIFY2(velkor.start(QStringLiteral("Velkor*")), qPrintable(velkor.error()));
        QVERIFY(showAxisNotes(velkor));
        QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
        QTRY_COMPARE(folder.read(notes), withTyped);
        QTRY_COMPARE(keptCopies(), QStringList());
    }

    // Ctrl+S while the disk holds the save's flush: the window goes on
    // painting, and what is typed meanwhile reaches nothing, then or later;
    // a close asked for meanwhile closes the window once the save is done.
    // The file holds the notes as they were when the save began, and
    // nothing is left unsaved.
    void typingWhileSavingReachesNothing()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        folder.write(notes, fileNotes);
        TempFolder markers;
        QVERIFY(markers.isValid());
        const QString release = markers.filePath(QStringLiteral("release"));
        {
            Program velkor(*m_x, folder.path());
            holdFlushes(velkor, folder.path(), release);
            QVERIFY2(velkor.start(), qPrintable(velkor.error()));
            QVERIFY(showAxisNotes(velkor));
            QVERIFY(typeAtTheEnd(velkor, typed));
            QVERIFY(velkor.key(QStringLiteral("ctrl+s")));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + QStringLiteral(".held")), 20000);

            // Another program's window over the notes, taken away after the
            // typing: once the notes are painted again, the window has
            // handled what was typed.
            const QRect patchArea(velkor.paneOrigin() + QPoint(20, 20), QSize(200, 100));
            const QPoint inPatch = patchArea.center();
            const QRgb red = qRgb(255, 0, 0);
            ScreenPatch patch(*m_x, patchArea, red);
            QVERIFY(patch.isShown());
            QTRY_COMPARE(m_x->screenshot().pixel(inPatch), red);
            QVERIFY(velkor.type(QStringLiteral("Lost words")));
            QVERIFY(velkor.key(QStringLiteral("Return BackSpace ctrl+s")));
            QVERIFY(patch.remove());
            QTRY_VERIFY_WITH_TIMEOUT(m_x->screenshot().pixel(inPatch) != red, 10000);

            QVERIFY(m_x->sendDeleteWindow(velkor.windowId()));
            QFile released(release);
            QVERIFY(released.open(QIODevice::WriteOnly));
            released.close();
            QVERIFY(closeWindow(velkor));
            QCOMPARE(velkor.exitStatus(), QProcess::NormalExit);
            QCOMPARE(velkor.exitCode(), 0);
        }
        QCOMPARE(folder.read(notes), withTyped);
        QCOMPARE(keptCopies(), QStringList());
    }
};

QTEST_GUILESS_MAIN(UnsavedE2E)
#include "tst_unsaved_e2e.moc"
