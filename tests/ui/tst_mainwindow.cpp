// The main window on the offscreen platform: its fixed layout, its menu tree,
// and what each menu item does, in a temporary current folder whose files
// tell which one was read.

#include "core/catalogue.h"
#include "platform/error.h"
#include "platform/os/keystate.h"
#include "platform/textfile.h"
#include "tests/support/maps.h"
#include "tests/support/modal.h"
#include "ui/mainwindow.h"
#include "ui/picturepane.h"
#include "ui/textpane.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

using velkor::core::mapCount;
using velkor::core::mapKeys;
using velkor::ui::MainWindow;
using velkor::ui::PicturePane;
using velkor::ui::TextPane;
using namespace velkor::testsupport;

namespace {

// The map whose picture the pane shows, by its key, or "none".
// The map whose picture a picture pane draws, or "none": the pane alone,
// without the notes pane that covers it in a tactics view.
QString pictureKey(PicturePane* pane)
{
    QImage drawn(pane->contentsRect().size(), QImage::Format_RGB32);
    pane->render(&drawn, QPoint(), QRegion(pane->contentsRect()), QWidget::DrawWindowBackground);
    const int index = mapOfShownPicture(drawn);
    return index >= 0 ? mapKey(index) : QStringLiteral("none");
}

// "File/Save Changes save Ctrl+S": one line per menu entry, in display order.
void describeMenu(const QList<QAction*>& actions, const QString& path, QStringList& lines)
{
    for (QAction* action : actions) {
        QString line = path + action->text() + QLatin1Char(' ') + action->objectName();
        if (!action->shortcut().isEmpty())
            line += QLatin1Char(' ') + action->shortcut().toString();
        lines << line;
        if (QMenu* menu = action->menu()) {
            QCOMPARE(menu->objectName(), action->objectName());
            describeMenu(menu->actions(), path + action->text() + QLatin1Char('/'), lines);
        }
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Work for the busy window that waits until the test lets it end, for a
// while at most.
struct HeldWork
{
    QSemaphore released;
    bool ended() { return released.tryAcquire(1, 20000); }
};

} // namespace

// The desktop's keys as a test presses them: a pressed key answers as
// pressed since the last query, once.
class PressedKeys final : public velkor::os::KeyState
{
public:
    void press(int virtualKey) { m_pressed = virtualKey; }
    std::int16_t GetAsyncKeyState(int virtualKey) override
    {
        if (virtualKey != m_pressed)
            return 0;
        m_pressed = 0;
        return static_cast<std::int16_t>(KeyState::down | KeyState::pressedSince);
    }

private:
    int m_pressed = 0;
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MapFolder> m_folder;
    std::unique_ptr<TempFolder> m_kept; // where the window keeps unsaved notes
    std::unique_ptr<MainWindow> m_window;
    PressedKeys* m_keys = nullptr; // the window's

    MainWindow& window() { return *m_window; }
    void trigger(const QString& name)
    {
        auto* action = m_window->findChild<QAction*>(name);
        QVERIFY2(action, qPrintable(name));
        action->trigger();
    }
    // The panes, found as a player's tools find them: by their names.
    PicturePane* mapbox() const
    {
        return m_window->findChild<PicturePane*>(QStringLiteral("mapbox"));
    }
    TextPane* stratBox() const
    {
        return m_window->findChild<TextPane*>(QStringLiteral("stratBox"));
    }
    bool textShown() const { return stratBox()->isVisible(); }
    // The title as the desktop shows it, with the mark of unsaved notes.
    QString shownTitle() const { return m_window->windowHandle()->title(); }
    QStringList keptCopies() const
    {
        return QDir(m_kept->path()).entryList({QStringLiteral("*.notes")}, QDir::Files);
    }
    // Bulge's Axis notes on screen with a line typed at their end.
    void typeIntoBulge(const QString& line)
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        trigger(QStringLiteral("bulge"));
        trigger(QStringLiteral("axis"));
        stratBox()->setFocus();
        QTRY_VERIFY(stratBox()->hasFocus());
        stratBox()->moveCursor(QTextCursor::End);
        QTest::keyClicks(stratBox(), line);
    }

private Q_SLOTS:
    // Each case has a map folder of its own, so that whatever a case left
    // there (a saved note, a folder at a name, a picture moved away when it
    // failed half-way) cannot reach the next.
    void init()
    {
        m_folder = std::make_unique<MapFolder>();
        QVERIFY(m_folder->isValid());
        m_kept = std::make_unique<TempFolder>();
        auto keys = std::make_unique<PressedKeys>();
        m_keys = keys.get();
        m_window = std::make_unique<MainWindow>(std::move(keys), m_kept->path());
    }

    void cleanup()
    {
        m_window.reset();
        m_kept.reset();
        m_folder.reset();
    }

    void loadStepRunsBeforeFirstShow()
    {
        QVERIFY(!window().isVisible());
        QCOMPARE(pictureKey(mapbox()), QStringLiteral("battleaxe"));
        QVERIFY(stratBox()->isHidden());
        QVERIFY(!mapbox()->isHidden());
        // The design text stays, hidden, until the first tactics view.
        QCOMPARE(stratBox()->text(), QStringLiteral("Text1"));
    }

    void fixedLayout()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));

        QCOMPARE(window().objectName(), QStringLiteral("velkor"));
        QCOMPARE(shownTitle(), QStringLiteral("Velkor"));
        QVERIFY(!window().isMinimized() && !window().isMaximized() && !window().isFullScreen());
        // A sizable frame: no fixed size.
        QVERIFY(window().minimumSize() != window().maximumSize());
        QVERIFY(!window().findChild<QStatusBar*>());
        QVERIFY(!window().findChild<QToolBar*>());

        // The client area lies right below the menu bar.
        QWidget* client = window().centralWidget();
        QCOMPARE(client->geometry(), QRect(0, window().menuBar()->height(), 519, 618));
        QCOMPARE(window().size(), QSize(519, 618 + window().menuBar()->height()));

        velkor::ui::PicturePane* mapbox = this->mapbox();
        QCOMPARE(mapbox->objectName(), QStringLiteral("mapbox"));
        QCOMPARE(mapbox->parentWidget(), client);
        QCOMPARE(mapbox->geometry(), QRect(0, 0, 516, 624));
        QCOMPARE(mapbox->frameWidth(), 2);
        QCOMPARE(mapbox->frameShadow(), QFrame::Sunken);
        QCOMPARE(mapbox->contentsRect(), QRect(2, 2, 512, 620));
        QVERIFY(mapbox->isVisible());

        velkor::ui::TextPane* stratBox = this->stratBox();
        QCOMPARE(stratBox->objectName(), QStringLiteral("stratBox"));
        QCOMPARE(stratBox->parentWidget(), mapbox);
        // 0, 0, 513 x 617 in the inner area, which starts inside the border.
        QCOMPARE(stratBox->geometry(), QRect(2, 2, 513, 617));
        QVERIFY(!stratBox->isVisible());
        QVERIFY(!stratBox->isReadOnly());
        QCOMPARE(stratBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(stratBox->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(stratBox->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(window().focusWidget() == stratBox, false);

        auto* keytimer = window().findChild<QTimer*>(QStringLiteral("keytimer"));
        QVERIFY(keytimer);
        QCOMPARE(keytimer->objectName(), QStringLiteral("keytimer"));
        QCOMPARE(keytimer->parent(), mapbox);
        QCOMPARE(keytimer->interval(), 1000);
        QVERIFY(keytimer->isActive());
        QVERIFY(!keytimer->isSingleShot());
    }

    void longLinesWrapWithoutScrollBars()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        trigger(QStringLiteral("axis"));
        velkor::ui::TextPane* stratBox = this->stratBox();
        QString longLine;
        for (int i = 0; i < 40; ++i)
            longLine += QStringLiteral("flank left ");
        QString manyLines;
        for (int i = 0; i < 80; ++i)
            manyLines += QStringLiteral("line %1\r\n").arg(i);
        stratBox->setText(longLine + QStringLiteral("\r\n") + manyLines);
        QTRY_VERIFY(stratBox->document()->firstBlock().layout()->lineCount() > 1);
        QVERIFY(!stratBox->verticalScrollBar()->isVisible());
        QVERIFY(!stratBox->horizontalScrollBar()->isVisible());
        // The text is not cut: it is all there, below the edge.
        QCOMPARE(stratBox->text(), longLine + QStringLiteral("\r\n") + manyLines);
    }

    void resizingMovesNothing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("enlarged") << QSize(900, 1000);
        QTest::newRow("shrunk") << QSize(200, 150);
    }

    void resizingMovesNothing()
    {
        QFETCH(QSize, size);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        trigger(QStringLiteral("allied"));
        window().resize(size);
        QTRY_COMPARE(window().size(), size);
        QCOMPARE(mapbox()->geometry(), QRect(0, 0, 516, 624));
        QCOMPARE(stratBox()->geometry(), QRect(2, 2, 513, 617));
        QCOMPARE(window().centralWidget()->pos(), QPoint(0, window().menuBar()->height()));
        QCOMPARE(window().menuBar()->actions().size(), 4);
    }

    void menuTree()
    {
        QStringList lines;
        describeMenu(window().menuBar()->actions(), QString(), lines);
        const QStringList expected{
            QStringLiteral("File file"),
            QStringLiteral("File/Save Changes save Ctrl+S"),
            QStringLiteral("Map map"),
            QStringLiteral("Map/Battleaxe battleaxe"),
            QStringLiteral("Map/Berlin berlin"),
            QStringLiteral("Map/Bulge bulge"),
            QStringLiteral("Map/Bocage bocage"),
            QStringLiteral("Map/El Alamein el_alamein"),
            QStringLiteral("Map/Gazala gazala"),
            QStringLiteral("Map/Guadalcanal guadalcanal"),
            QStringLiteral("Map/Iwo Jima iwo_jima"),
            QStringLiteral("Map/Kharkov kharkov"),
            QStringLiteral("Map/Kursk kursk"),
            QStringLiteral("Map/Market Garden market_garden"),
            QStringLiteral("Map/Midway midway"),
            QStringLiteral("Map/Omaha omaha"),
            QStringLiteral("Map/Stalingrad stalingrad"),
            QStringLiteral("Map/Tobruk tobruk"),
            QStringLiteral("Map/Wake wake"),
            QStringLiteral("Mods mods"),
            QStringLiteral("Mods/Map mapMode"),
            QStringLiteral("Mods/Tactics taktikMode"),
            QStringLiteral("Mods/Tactics/Allied allied"),
            QStringLiteral("Mods/Tactics/Axis axis"),
            QStringLiteral("Help help"),
            QStringLiteral("Help/About about"),
        };
        QCOMPARE(lines, expected);
    }

    void menuEntriesArePlain()
    {
        const QList<QAction*> actions = window().findChildren<QAction*>();
        int withShortcut = 0;
        for (QAction* action : actions) {
            const QString what = action->objectName() + QLatin1Char(' ') + action->text();
            QVERIFY2(!action->isSeparator(), qPrintable(what));
            QVERIFY2(!action->isCheckable() && !action->isChecked(), qPrintable(what));
            QVERIFY2(action->isEnabled() && action->isVisible(), qPrintable(what));
            QVERIFY2(!action->text().contains(QLatin1Char('&')), qPrintable(what));
            QVERIFY2(!action->iconText().contains(QLatin1Char('&')), qPrintable(what));
            if (!action->shortcuts().isEmpty()) {
                ++withShortcut;
                QCOMPARE(action->objectName(), QStringLiteral("save"));
                QCOMPARE(action->shortcuts(),
                         QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+S"))});
            }
        }
        QCOMPARE(withShortcut, 1);
        QVERIFY(window().findChildren<QShortcut*>().isEmpty());
    }

    // Under a modal box of the program the keypad waits: a tick passes and
    // the key pressed is left for later; once the box is gone, the next tick
    // takes it.
    void keypadWaitsUnderModalBox()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        auto* keytimer = window().findChild<QTimer*>(QStringLiteral("keytimer"));
        QVERIFY(keytimer);
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velkor"), QStringLiteral("A box"),
                        QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &box);

        m_keys->press(velkor::os::vkAdd);
        QSignalSpy ticks(keytimer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 5000);
        QCOMPARE(pictureKey(mapbox()), QStringLiteral("battleaxe"));

        box.close();
        QTRY_COMPARE_WITH_TIMEOUT(pictureKey(mapbox()), QStringLiteral("berlin"), 5000);
    }

    void busyWindowPaintsAndTakesNoInput_data()
    {
        QTest::addColumn<QString>("raises");
        QTest::newRow("work that ends") << QString();
        QTest::newRow("work that fails") << QStringLiteral("Error");
        QTest::newRow("work that fails otherwise") << QStringLiteral("bad_alloc");
    }

    // While work runs in the busy window (a save that waits on the disk),
    // the window paints, shows the busy cursor and takes nothing that is
    // typed or clicked, then or later; a close the user asks for meanwhile
    // is done once the work has ended. What the work raises comes out.
    void busyWindowPaintsAndTakesNoInput()
    {
        QFETCH(QString, raises);
        typeIntoBulge(QStringLiteral("Hold."));
        const QString notes = stratBox()->text();
        PaintCounter paints(stratBox()->viewport());
        HeldWork work;
        bool busyCursor = false;
        bool painted = false;
        bool tookInput = true;
        bool closedAtOnce = true;
        QObject during; // what the test does while the work waits
        QTimer::singleShot(0, &during, [&] {
            const auto release = qScopeGuard([&] { work.released.release(); });
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
            const int before = paints.count;
            stratBox()->viewport()->update();
            painted = QTest::qWaitFor([&] { return paints.count > before; });

            QWindow* shown = window().windowHandle();
            for (const char key : {'x', 'y', 'z'})
                QTest::keyClick(shown, key);
            QTest::keyClick(shown, Qt::Key_Backspace);
            QTest::keyClick(shown, Qt::Key_S, Qt::ControlModifier);
            QMenuBar* bar = window().menuBar();
            QTest::mouseClick(
                shown, Qt::LeftButton, {},
                bar->mapTo(&window(), bar->actionGeometry(bar->actions().first()).center()));
            tookInput = stratBox()->text() != notes || QApplication::activePopupWidget();
            // The user closes the window, as its frame's close box does.
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QCoreApplication::instance()->notify(shown, &close);
            closedAtOnce = !window().isVisible();
        });

        ModalWatcher watcher;
        QString raised;
        try {
            window().whileBusy([&] {
                if (!work.ended())
                    throw std::runtime_error("the test never let the work end");
                if (raises == QLatin1String("Error"))
                    throw velkor::platform::Error(velkor::platform::Error::DeviceIoError,
                                                  QStringLiteral("The disk failed."));
                if (raises == QLatin1String("bad_alloc"))
                    throw std::bad_alloc();
            });
        } catch (const velkor::platform::Error& error) {
            raised = QStringLiteral("Error %1 %2").arg(error.number()).arg(error.message());
        } catch (const std::bad_alloc&) {
            raised = QStringLiteral("bad_alloc");
        } catch (const std::exception& other) {
            raised = QString::fromLocal8Bit(other.what());
        }
        if (raises == QLatin1String("Error"))
            QCOMPARE(raised, QStringLiteral("Error 57 The disk failed."));
        else
            QCOMPARE(raised, raises);

        QVERIFY(busyCursor);
        QVERIFY(painted);
        QVERIFY(!tookInput);
        QVERIFY(!closedAtOnce);
        QVERIFY(!QGuiApplication::overrideCursor());
        // Nothing of the input comes later: the window closes, the notes
        // as they were, unsaved and kept.
        QTRY_VERIFY(!window().isVisible());
        QCOMPARE(stratBox()->text(), notes);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(watcher.messages().isEmpty());
        QCOMPARE(m_folder->read(QStringLiteral("axis_bulge.txt")), axisNotes(3));
        QTRY_COMPARE(keptCopies().size(), 1);
    }

    // While the window is busy the keypad waits, as under a dialog: its
    // ticks pass, and the next one after the work takes the key.
    void keypadWaitsWhileBusy()
    {
        typeIntoBulge(QStringLiteral("Hold."));
        auto* keytimer = window().findChild<QTimer*>(QStringLiteral("keytimer"));
        QVERIFY(keytimer);
        const QString notes = stratBox()->text();
        HeldWork work;
        bool ticked = false;
        QString notesDuring;
        QObject during;
        QTimer::singleShot(0, &during, [&] {
            const auto release = qScopeGuard([&] { work.released.release(); });
            m_keys->press(velkor::os::vkAdd);
            QSignalSpy ticks(keytimer, &QTimer::timeout);
            ticked = QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000);
            notesDuring = stratBox()->text();
        });
        window().whileBusy([&] {
            if (!work.ended())
                throw std::runtime_error("the test never let the work end");
        });
        QVERIFY(ticked);
        QCOMPARE(notesDuring, notes);
        QTRY_COMPARE_WITH_TIMEOUT(stratBox()->text(), QString::fromLatin1(axisNotes(4)), 5000);
    }

    // Typed notes due to be kept when the window turns busy are kept as the
    // work begins, not after it: a save that hangs, and a program ended
    // without it, lose nothing typed.
    void keptAsTheWindowTurnsBusy()
    {
        typeIntoBulge(QStringLiteral("Hold."));
        auto* keepTimer = window().findChild<QTimer*>(QStringLiteral("keepTimer"));
        QVERIFY(keepTimer);
        QVERIFY(keepTimer->isActive());
        HeldWork work;
        bool keepWaits = false;
        bool keptDuring = false;
        QObject during;
        QTimer::singleShot(0, &during, [&] {
            const auto release = qScopeGuard([&] { work.released.release(); });
            keepWaits = !keepTimer->isActive();
            keptDuring = QTest::qWaitFor([&] { return keptCopies().size() == 1; }, 10000);
        });
        window().whileBusy([&] {
            if (!work.ended())
                throw std::runtime_error("the test never let the work end");
        });
        QVERIFY(keepWaits);
        QVERIFY(keptDuring);
        QVERIFY(!keepTimer->isActive());
    }

    // A keep that fails while the window is busy with a save opens no box,
    // which the busy window would let nobody answer: the notice line above
    // the notes says it, and the window takes input again once the work has
    // ended.
    void keepFailureWhileBusyIsNoticed()
    {
        // The folder for kept notes cannot be made: a file has its name; nor
        // one in the temporary folder.
        m_window.reset();
        const QString keptPath = m_kept->filePath(QStringLiteral("blocked"));
        m_kept->write(QStringLiteral("blocked"), "a file, not a folder");
        const QByteArray blocked = QFile::encodeName(keptPath);
        const ScopedVariable tmpdir("TMPDIR", blocked);
        const ScopedVariable tmp("TMP", blocked);
        const ScopedVariable temp("TEMP", blocked);
        auto keys = std::make_unique<PressedKeys>();
        m_keys = keys.get();
        m_window = std::make_unique<MainWindow>(std::move(keys), keptPath);
        typeIntoBulge(QStringLiteral("Hold."));
        auto* line = stratBox()->findChild<QLabel*>(QStringLiteral("stratNotice"));
        QVERIFY(line);

        HeldWork work;
        QString noticeDuring;
        bool boxDuring = true;
        QObject during;
        QTimer::singleShot(0, &during, [&] {
            const auto release = qScopeGuard([&] { work.released.release(); });
            if (QTest::qWaitFor([&] { return line->isVisible(); }, 10000))
                noticeDuring = line->text();
            boxDuring = QApplication::activeModalWidget() != nullptr;
        });
        ModalWatcher watcher;
        // Kursk's notes: Bulge's are kept, and the keep fails while the save
        // waits on the disk.
        trigger(QStringLiteral("kursk"));
        window().whileBusy([&] {
            if (!work.ended())
                throw std::runtime_error("the test never let the work end");
        });
        QVERIFY(!boxDuring);
        QVERIFY2(
            noticeDuring.startsWith(
                QStringLiteral("Unsaved notes cannot be kept on disk for the next start: ") +
                QDir::toNativeSeparators(keptPath)) &&
                noticeDuring.endsWith(QStringLiteral(". They stay in Velkor until you save them.")),
            qPrintable(noticeDuring));
        QVERIFY(watcher.messages().isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());
        const QString notes = stratBox()->text();
        stratBox()->setFocus();
        stratBox()->moveCursor(QTextCursor::End);
        QTest::keyClicks(stratBox(), QStringLiteral("x"));
        QCOMPARE(stratBox()->text(), notes + QStringLiteral("x"));
    }

    // Typing that never pauses as long as a keep waits for is kept all the
    // same, about two pauses after its first edit that is not kept: each key
    // comes once half a pause has passed since the one before.
    void typingThatNeverPausesIsKept()
    {
        typeIntoBulge(QStringLiteral("H"));
        auto* keepTimer = window().findChild<QTimer*>(QStringLiteral("keepTimer"));
        QVERIFY(keepTimer);
        QElapsedTimer typing;
        typing.start();
        int keys = 0;
        while (keepTimer->isActive() && typing.elapsed() < 10 * MainWindow::keepPause) {
            const int left = keepTimer->remainingTime();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !keepTimer->isActive() ||
                           keepTimer->remainingTime() <= left - MainWindow::keepPause / 2;
                },
                10000));
            if (keepTimer->isActive()) {
                QTest::keyClick(stratBox(), char('a' + keys % 26));
                ++keys;
            }
        }
        QVERIFY2(!keepTimer->isActive(), "typing went on, and nothing was kept");
        QVERIFY(keys >= 2);
        QTRY_COMPARE(keptCopies().size(), 1);
    }

    // A request to end the program while the window is busy ends the
    // delivery of events at once, but not the work: the busy state lasts
    // until the work has ended.
    void endRequestWaitsForTheWork()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QSemaphore endAsked;
        std::atomic<bool> workEnded = false;
        QObject during;
        QTimer::singleShot(0, &during, [&] {
            QCoreApplication::exit(0);
            endAsked.release();
        });
        window().whileBusy([&] {
            if (!endAsked.tryAcquire(1, 20000))
                throw std::runtime_error("the test never asked the program to end");
            // The rest of a slow flush, which the window outlasts.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            workEnded = true;
        });
        QVERIFY(workEnded);
        QVERIFY(!QGuiApplication::overrideCursor());
        // The test goes on without ending: the program's own loop, run for
        // a moment, takes the request back.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    void noticeAboveTheNotes_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("one line") << QStringLiteral("Kept from before.") << false;
        QTest::newRow("wrapped")
            << QStringLiteral("axis_kursk.txt was being saved when Velkor stopped; the notes it "
                              "held before were put back. What was typed since the last save "
                              "is in the notes below: save them again to keep it.")
            << true;
        QTest::newRow("markup is text") << QStringLiteral("<b>bold</b> &amp;") << false;
    }

    // A notice about the notes shows in a line of its own above them, on
    // another ground, wrapped at the pane's width, read by assistive tools;
    // it is no part of the notes, and an empty one takes the line away.
    void noticeAboveTheNotes()
    {
        QFETCH(QString, notice);
        QFETCH(bool, wrapped);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        trigger(QStringLiteral("kursk"));
        trigger(QStringLiteral("axis"));
        const QString notes = stratBox()->text();
        const auto notesTop = [this] {
            return stratBox()
                ->viewport()
                ->mapTo(stratBox(),
                        stratBox()->cursorRect(QTextCursor(stratBox()->document())).topLeft())
                .y();
        };
        const int topWithout = notesTop();
        auto* line = stratBox()->findChild<QLabel*>(QStringLiteral("stratNotice"));
        QVERIFY(line);
        QVERIFY(!line->isVisible());

        window().setStratNotice(notice);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), notice);
        QCOMPARE(line->textFormat(), Qt::PlainText);
        const QRect shown = line->geometry();
        QVERIFY(stratBox()->contentsRect().contains(shown));
        QCOMPARE(shown.width(), stratBox()->contentsRect().width());
        QVERIFY2(notesTop() >= shown.bottom(), qPrintable(QString::number(notesTop())));
        const int lineHeight = line->fontMetrics().lineSpacing();
        QCOMPARE(shown.height() >= 2 * lineHeight, wrapped);
        // Its ground is neither the notes' nor the window's.
        const QRgb ground = stratBox()->grab().toImage().pixel(shown.topLeft() + QPoint(1, 1));
        QVERIFY(ground != stratBox()->palette().color(QPalette::Base).rgb());
        QVERIFY(ground != window().palette().color(QPalette::Window).rgb());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stratBox());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), notice);

        QCOMPARE(stratBox()->text(), notes);
        trigger(QStringLiteral("save"));
        QCOMPARE(m_folder->read(QStringLiteral("axis_kursk.txt")), axisNotes(9));

        window().setStratNotice(QString());
        QVERIFY(!line->isVisible());
        QCOMPARE(notesTop(), topWithout);
        QCOMPARE(accessible->text(QAccessible::Description), QString());
    }

    // One menu item after a few others that set up the state: the state
    // before and after, which pane shows, the picture in the picture pane and
    // the text in the text pane (each fixture file names its map and side).
    void menuRouting_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("mapAfter");
        QTest::addColumn<int>("viewAfter");
        QTest::addColumn<bool>("textShown");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QByteArray>("text");

        const QByteArray design("Text1");
        // From map view on Kursk, every map item shows its own picture; the
        // menu's third item is Bulge (index 3), the fourth Bocage (index 2).
        for (int i = 0; i < mapCount; ++i)
            QTest::addRow("%s in map view", mapKeys.at(i))
                << QStringList{QStringLiteral("kursk")} << mapKey(i) << i << 0 << false << mapKey(i)
                << design;

        // In a tactics view a map item reads that map's notes of the same side
        // and leaves the picture alone.
        for (const int i : {2, 3, 15})
            QTest::addRow("%s in Allied view", mapKeys.at(i))
                << QStringList{QStringLiteral("gazala"), QStringLiteral("allied")} << mapKey(i) << i
                << 2 << true << QStringLiteral("gazala") << alliedNotes(mapKey(i));
        QTest::newRow("bulge in Axis view")
            << QStringList{QStringLiteral("axis")} << QStringLiteral("bulge") << 3 << 1 << true
            << QStringLiteral("battleaxe") << axisNotes(QStringLiteral("bulge"));

        QTest::newRow("axis from map view")
            << QStringList{QStringLiteral("omaha")} << QStringLiteral("axis") << 12 << 1 << true
            << QStringLiteral("omaha") << axisNotes(QStringLiteral("omaha"));
        QTest::newRow("allied from map view")
            << QStringList{QStringLiteral("wake")} << QStringLiteral("allied") << 15 << 2 << true
            << QStringLiteral("wake") << alliedNotes(QStringLiteral("wake"));
        QTest::newRow("axis from Allied view")
            << QStringList{QStringLiteral("midway"), QStringLiteral("allied")}
            << QStringLiteral("axis") << 11 << 1 << true << QStringLiteral("midway")
            << axisNotes(QStringLiteral("midway"));
        QTest::newRow("axis again rereads the file")
            << QStringList{QStringLiteral("axis"), QStringLiteral("edit")} << QStringLiteral("axis")
            << 0 << 1 << true << QStringLiteral("battleaxe")
            << axisNotes(QStringLiteral("battleaxe"));

        // Mods > Map switches the panes only: the view stays, the picture is
        // the one last loaded (Bocage's), not the current map's.
        QTest::newRow("map item in Axis view")
            << QStringList{QStringLiteral("bocage"), QStringLiteral("axis"),
                           QStringLiteral("tobruk")}
            << QStringLiteral("mapMode") << 14 << 1 << false << QStringLiteral("bocage")
            << axisNotes(QStringLiteral("tobruk"));
        QTest::newRow("map item in map view")
            << QStringList{QStringLiteral("berlin")} << QStringLiteral("mapMode") << 1 << 0 << false
            << QStringLiteral("berlin") << design;
        QTest::newRow("map item at start") << QStringList{} << QStringLiteral("mapMode") << 0 << 0
                                           << false << QStringLiteral("battleaxe") << design;
        // After Mods > Map in a tactics view, the next map item shows notes again.
        QTest::newRow("map item after Mods > Map in Axis view")
            << QStringList{QStringLiteral("axis"), QStringLiteral("mapMode")}
            << QStringLiteral("kharkov") << 8 << 1 << true << QStringLiteral("battleaxe")
            << axisNotes(QStringLiteral("kharkov"));
    }

    void menuRouting()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, item);
        QFETCH(int, mapAfter);
        QFETCH(int, viewAfter);
        QFETCH(bool, textShown);
        QFETCH(QString, picture);
        QFETCH(QByteArray, text);

        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        for (const QString& step : setup) {
            if (step == QLatin1String("edit"))
                stratBox()->setText(QStringLiteral("unsaved edit"));
            else
                trigger(step);
        }

        trigger(item);
        QCOMPARE(this->textShown(), textShown);
        QVERIFY(mapbox()->isVisible());
        QCOMPARE(pictureKey(mapbox()), picture);
        QCOMPARE(stratBox()->text(), QString::fromLatin1(text));

        // In a tactics view the map and view the window is left on show
        // when that side's item reads the current map's notes again (in map
        // view the picture above is the map's own).
        if (viewAfter != 0) {
            trigger(viewAfter == 1 ? QStringLiteral("axis") : QStringLiteral("allied"));
            QVERIFY(this->textShown());
            QCOMPARE(
                stratBox()->text(),
                QString::fromLatin1(viewAfter == 1 ? axisNotes(mapAfter) : alliedNotes(mapAfter)));
        }
    }

    void missingPictureShowsProblem()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QVERIFY(QFile::rename(QStringLiteral("bulge.gif"), QStringLiteral("bulge.gif.away")));
        trigger(QStringLiteral("bulge"));
        QVERIFY(QFile::rename(QStringLiteral("bulge.gif.away"), QStringLiteral("bulge.gif")));

        QCOMPARE(pictureKey(mapbox()), QStringLiteral("none"));
        QVERIFY2(mapbox()->accessibleDescription().startsWith(QStringLiteral("bulge.gif")),
                 qPrintable(mapbox()->accessibleDescription()));
        QVERIFY(!textShown());
        // The next good picture replaces the line.
        trigger(QStringLiteral("bocage"));
        QCOMPARE(pictureKey(mapbox()), QStringLiteral("bocage"));
        QVERIFY(mapbox()->accessibleDescription().isEmpty());
    }

    void saveShortcutFromFocusedTextPane()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        trigger(QStringLiteral("guadalcanal"));
        trigger(QStringLiteral("allied"));
        velkor::ui::TextPane* stratBox = this->stratBox();
        stratBox->setFocus();
        QTRY_VERIFY(stratBox->hasFocus());

        stratBox->moveCursor(QTextCursor::End);
        QTest::keyClicks(stratBox, QStringLiteral("Dig in at the airfield."));
        QTest::keyClick(stratBox, Qt::Key_Return);
        QTest::keyClicks(stratBox, QStringLiteral("Watch the beach"));
        QTest::keyClick(stratBox, Qt::Key_S, Qt::ControlModifier);

        // The notes' own last line end stays; the file gets one more only
        // because the pane does not end with one.
        QCOMPARE(m_folder->read(QStringLiteral("allied_guadalcanal.txt")),
                 alliedNotes(QStringLiteral("guadalcanal")) +
                     "Dig in at the airfield.\r\nWatch the beach\r\n");
        // The shortcut typed nothing into the pane.
        QCOMPARE(stratBox->text(),
                 QString::fromLatin1(alliedNotes(QStringLiteral("guadalcanal")) +
                                     "Dig in at the airfield.\r\nWatch the beach"));
    }

    void saveInMapViewOnlyTells_data()
    {
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("menu item") << false;
        QTest::newRow("Ctrl+S") << true;
    }

    void saveInMapViewOnlyTells()
    {
        QFETCH(bool, byShortcut);
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        // Notes edited, then Allied left for map view by the keypad cycle.
        trigger(QStringLiteral("allied"));
        stratBox()->setText(QStringLiteral("edited"));
        m_keys->press(velkor::os::vkMultiply);
        QTRY_VERIFY(!textShown());
        QVERIFY(QFile::remove(QStringLiteral("allied_battleaxe.txt")));
        const QStringList before = QDir::current().entryList(QDir::Files);

        ModalWatcher watcher;
        if (byShortcut)
            QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
        else
            trigger(QStringLiteral("save"));

        QCOMPARE(watcher.messages().size(), 1);
        verifyPlainMessage(watcher.messages().first(),
                           QStringLiteral("Must have tactics open to save!"));
        QCOMPARE(QDir::current().entryList(QDir::Files), before);
        QVERIFY(window().isVisible());
    }

    void saveAfterModsMapWritesHiddenPane()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        trigger(QStringLiteral("stalingrad"));
        trigger(QStringLiteral("axis"));
        stratBox()->setFocus();
        stratBox()->selectAll();
        QTest::keyClicks(stratBox(), QStringLiteral("Cross the Volga at night."));
        trigger(QStringLiteral("mapMode"));
        QVERIFY(!textShown());

        ModalWatcher watcher;
        trigger(QStringLiteral("save"));
        QVERIFY(watcher.messages().isEmpty());
        QCOMPARE(m_folder->read(QStringLiteral("axis_stalingrad.txt")),
                 QByteArray("Cross the Volga at night.\r\n"));
        QCOMPARE(m_folder->read(QStringLiteral("allied_stalingrad.txt")),
                 alliedNotes(QStringLiteral("stalingrad")));
    }

    // The text pane is a pixel wider than the picture pane's inner area: the
    // column it would draw over the sunken border stays the border's.
    void textPaneKeepsTheBorder()
    {
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        const auto column = [this] {
            const QImage shown = mapbox()->grab().toImage();
            QList<QRgb> pixels;
            for (int y = 2; y < 618; ++y)
                pixels << shown.pixel(514, y);
            return pixels;
        };
        const QList<QRgb> border = column();
        trigger(QStringLiteral("axis"));
        QVERIFY(textShown());
        QCOMPARE(column(), border);
    }

    // Notes saved without an edit through the real panes come back byte for
    // byte, whatever their line ends; a line broken by Enter ends in CR LF,
    // the new line keeps the end the broken one had, and no other changes.
    void unchangedNotesSaveByteForByte_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line"); // after which line a new one is typed; -1 none
        QTest::addColumn<QByteArray>("saved");
        const auto same = [](const char* name, const QByteArray& bytes) {
            QTest::newRow(name) << bytes << -1 << bytes;
        };
        same("LF", "Hold.\nFlank.\n");
        same("CR LF", "Hold.\r\nFlank.\r\n");
        same("CR", "Hold.\rFlank.\r");
        same("mixed", "a\r\nb\nc\rd\n");
        same("CR CR LF", "a\r\r\nb\r\n");
        same("U+2029", "a\xe2\x80\xa9"
                       "b\r\n");
        same("U+FDD0", "a\xef\xb7\x90"
                       "b\r\n");
        same("U+FDD1", "a\xef\xb7\x91"
                       "b\r\n");
        QTest::newRow("no final line end, unedited")
            << QByteArray("a\nb") << -1 << QByteArray("a\nb");
        QTest::newRow("typed between two LF lines")
            << QByteArray("a\nb\n") << 0 << QByteArray("a\r\nx\nb\n");
        // Each encoding comes back as it was, through the real pane.
        same("UTF-8 with a byte order mark", "\xef\xbb\xbf"
                                             "Caf\xc3\xa9\r\n");
        same("UTF-8 with a stray byte", "Caf\xc3\xa9 \xff\r\n");
        same("Windows-1252 with its five unused bytes", "Caf\xe9 \x80 \x81\x8d\x8f\x90\x9d\r\n");
        same("Windows-1252, every byte from 0x80 to 0x9F",
             "Caf\xe9 "
             "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94"
             "\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\r\n");
        same("UTF-16 LE", QByteArray("\xff\xfe"
                                     "a\0\xe9\0\r\0\n\0b\0\r\0\n\0",
                                     14));
        QTest::newRow("typed in UTF-16 BE")
            << QByteArray("\xfe\xff\0a\0\r\0\n\0b\0\r\0\n", 14) << 0
            << QByteArray("\xfe\xff\0a\0\r\0\n\0x\0\r\0\n\0b\0\r\0\n", 20);
        QTest::newRow("typed in Windows-1252")
            << QByteArray("\xe9\r\n\x80\r\n") << 0 << QByteArray("\xe9\r\nx\r\n\x80\r\n");
    }

    void unchangedNotesSaveByteForByte()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QByteArray, saved);
        m_folder->write(QStringLiteral("axis_kursk.txt"), file);
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        trigger(QStringLiteral("kursk"));
        trigger(QStringLiteral("axis"));
        if (line >= 0) {
            velkor::ui::TextPane* stratBox = this->stratBox();
            stratBox->setFocus();
            QTextCursor cursor(stratBox->document()->findBlockByNumber(line));
            cursor.movePosition(QTextCursor::EndOfBlock);
            stratBox->setTextCursor(cursor);
            QTest::keyClick(stratBox, Qt::Key_Return);
            QTest::keyClicks(stratBox, QStringLiteral("x"));
        }
        ModalWatcher watcher;
        trigger(QStringLiteral("save"));
        QVERIFY(watcher.messages().isEmpty());
        QCOMPARE(m_folder->read(QStringLiteral("axis_kursk.txt")), saved);
    }

    void changedOnDiskAsksInTheBox_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Enter: No, the default") << false;
        QTest::newRow("Yes") << true;
    }

    // Another editor appends a line to the notes on screen: Ctrl+S asks in
    // the window's message box, where Enter answers No and keeps the file
    // as the other editor left it; Yes saves the notes on screen, and the
    // next Ctrl+S asks nothing. The pane keeps the notes either way.
    void changedOnDiskAsksInTheBox()
    {
        QFETCH(bool, yes);
        const QString name = QStringLiteral("axis_bulge.txt");
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        trigger(QStringLiteral("bulge"));
        trigger(QStringLiteral("axis"));
        velkor::ui::TextPane* stratBox = this->stratBox();
        stratBox->setFocus();
        QTRY_VERIFY(stratBox->hasFocus());
        stratBox->moveCursor(QTextCursor::End);
        QTest::keyClicks(stratBox, QStringLiteral("Push to the fuel depot."));
        const QString onScreen = stratBox->text();
        const QByteArray appended =
            axisNotes(QStringLiteral("bulge")) + "Appended by another editor.\r\n";
        m_folder->write(name, appended);

        {
            ModalWatcher watcher;
            if (yes)
                watcher.answerWith(QMessageBox::Yes);
            QTest::keyClick(stratBox, Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(watcher.messages().size(), 1);
            verifyQuestion(watcher.messages().first(),
                           name + QStringLiteral(" was changed by another program since it was "
                                                 "shown. Overwrite it with the notes on screen?"));
        }
        QCOMPARE(stratBox->text(), onScreen);
        QVERIFY(window().isVisible());
        if (!yes) {
            QCOMPARE(m_folder->read(name), appended);
            return;
        }
        QCOMPARE(m_folder->read(name), (onScreen + QStringLiteral("\r\n")).toUtf8());
        ModalWatcher watcher;
        QTest::keyClick(stratBox, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(watcher.messages().isEmpty());
    }

    void notesNotThereSayWhyInGrey_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("missing") << QStringLiteral("missing")
                                 << QStringLiteral("axis_wake.txt Not Found");
        QTest::newRow("a folder at the name")
            << QStringLiteral("folder") << QStringLiteral("axis_wake.txt: is a folder");
        QTest::newRow("too many lines")
            << QStringLiteral("lines") << QStringLiteral("axis_wake.txt: too many lines");
    }

    // A notes file that is missing or cannot be read: the pane says so in
    // grey words that are no notes, typing starts in an empty pane, and
    // nothing of the words is kept or saved: a save creates a missing file
    // with what was typed, and leaves one that cannot be read as it is.
    void notesNotThereSayWhyInGrey()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        const QString name = QStringLiteral("axis_wake.txt");
        QVERIFY(m_folder->remove(name));
        QByteArray lines;
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir::current().mkdir(name));
        if (kind == QLatin1String("lines")) {
            lines = QByteArray(velkor::platform::maxNotesLines + 1, '\n');
            m_folder->write(name, lines);
        }
        const auto folderGoes = qScopeGuard([&] { QDir::current().rmdir(name); });
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        trigger(QStringLiteral("wake"));
        trigger(QStringLiteral("axis"));
        QCOMPARE(stratBox()->placeholderText(), words);
        QCOMPARE(stratBox()->text(), QString());
        stratBox()->setFocus();
        QTest::keyClicks(stratBox(), QStringLiteral("Hold the runway."));
        QCOMPARE(stratBox()->text(), QStringLiteral("Hold the runway."));
        {
            ModalWatcher watcher;
            trigger(QStringLiteral("save"));
            QCOMPARE(watcher.messages().size(), kind == QLatin1String("missing") ? 0 : 1);
        }
        if (kind == QLatin1String("missing"))
            QCOMPARE(m_folder->read(name), QByteArray("Hold the runway.\r\n"));
        else if (kind == QLatin1String("lines"))
            QCOMPARE(m_folder->read(name), lines);
        else
            QVERIFY(QFileInfo(name).isDir());
        trigger(QStringLiteral("kursk"));
        QCOMPARE(stratBox()->placeholderText(), QString());
        // What was typed comes back alone, also in the notes kept on disk.
        trigger(QStringLiteral("wake"));
        if (kind != QLatin1String("missing"))
            QCOMPARE(stratBox()->text(), QStringLiteral("Hold the runway."));
    }

    // Typed notes that the view leaves are kept and come back, and the title
    // says they exist; choosing the notes on screen again asks before it
    // throws them away, and Enter answers No.
    void unsavedNotesComeBack()
    {
        typeIntoBulge(QStringLiteral("Push to the fuel depot."));
        const QString typed = stratBox()->text();
        QCOMPARE(shownTitle(), QStringLiteral("Velkor*"));
        trigger(QStringLiteral("kursk"));
        QCOMPARE(stratBox()->text(), QString::fromLatin1(axisNotes(9)));
        QCOMPARE(shownTitle(), QStringLiteral("Velkor*"));
        trigger(QStringLiteral("bulge"));
        QCOMPARE(stratBox()->text(), typed);

        const QString question = QStringLiteral("Discard your unsaved changes to axis_bulge.txt?");
        {
            ModalWatcher watcher;
            trigger(QStringLiteral("axis"));
            QCOMPARE(watcher.messages().size(), 1);
            verifyQuestion(watcher.messages().first(), question);
        }
        QCOMPARE(stratBox()->text(), typed);
        QCOMPARE(shownTitle(), QStringLiteral("Velkor*"));
        {
            ModalWatcher watcher;
            watcher.answerWith(QMessageBox::Yes);
            trigger(QStringLiteral("axis"));
            QCOMPARE(watcher.messages().size(), 1);
        }
        QCOMPARE(stratBox()->text(), QString::fromLatin1(axisNotes(3)));
        QCOMPARE(shownTitle(), QStringLiteral("Velkor"));
        QCOMPARE(m_folder->read(QStringLiteral("axis_bulge.txt")), axisNotes(3));
    }

    // Typed notes are kept on disk soon after the typing pauses, and when
    // the window closes, without a question; the next window in the same
    // map folder shows them, and its title marks them from the start.
    void unsavedNotesOutlastTheWindow()
    {
        typeIntoBulge(QStringLiteral("Hold the crossroads."));
        const QString typed = stratBox()->text();
        QTRY_COMPARE(keptCopies().size(), 1);
        QTest::keyClicks(stratBox(), QStringLiteral(" And the bridge."));
        {
            ModalWatcher watcher;
            QVERIFY(window().close());
            QVERIFY(watcher.messages().isEmpty());
        }
        m_window.reset();
        QCOMPARE(m_folder->read(QStringLiteral("axis_bulge.txt")), axisNotes(3));

        m_window = std::make_unique<MainWindow>(std::make_unique<PressedKeys>(), m_kept->path());
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // Marked from the start, before the notes are shown.
        QCOMPARE(shownTitle(), QStringLiteral("Velkor*"));
        trigger(QStringLiteral("bulge"));
        trigger(QStringLiteral("axis"));
        QCOMPARE(stratBox()->text(), typed + QStringLiteral(" And the bridge."));
        QCOMPARE(shownTitle(), QStringLiteral("Velkor*"));
        trigger(QStringLiteral("save"));
        QCOMPARE(shownTitle(), QStringLiteral("Velkor"));
        QTRY_COMPARE(keptCopies(), QStringList());
    }

    // A failed save is told in the window's plain message box, and the
    // window goes on.
    void failedSaveTellsInPlainBox()
    {
        const QString name = QStringLiteral("axis_wake.txt");
        QVERIFY(QFile::remove(name));
        QVERIFY(QDir::current().mkdir(name));
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        trigger(QStringLiteral("wake"));
        trigger(QStringLiteral("axis"));
        stratBox()->setText(QStringLiteral("Hold the runway."));
        {
            ModalWatcher watcher;
            trigger(QStringLiteral("save"));
            QCOMPARE(watcher.messages().size(), 1);
            verifyPlainMessage(watcher.messages().first(),
                               QStringLiteral("The notes were not saved.\n\n") + name +
                                   QStringLiteral(": a folder has that name"));
        }
        QVERIFY(QDir::current().rmdir(name));
        QVERIFY(window().isVisible());
        QCOMPARE(stratBox()->text(), QStringLiteral("Hold the runway."));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
