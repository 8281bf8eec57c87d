// Unsaved notes through the viewer: edits kept when the view moves on and
// shown again when it comes back, the window's mark, the save and the
// question that end them, and the copies on disk that outlast the program.

#include "tests/support/maps.h"
#include "tests/support/notestext.h"
#include "tests/support/system.h"

#include "core/viewer.h"
#include "platform/os/keystate.h"
#include "platform/unsavednotes.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <optional>

using velkor::core::Viewer;
using velkor::platform::UnsavedNotesStore;
using namespace velkor::testsupport;

namespace {

// One keypad key down and newly pressed at the next tick.
class OneKey : public velkor::os::KeyState
{
public:
    explicit OneKey(int key) : m_key(key) {}
    std::int16_t GetAsyncKeyState(int virtualKey) override
    {
        return static_cast<std::int16_t>(virtualKey == m_key ? 0x8001 : 0);
    }

private:
    int m_key;
};

using Move = std::function<void(Viewer&)>;

const QString typed = QStringLiteral("Axis notes of bulge\r\nHold the bridge.\r\nFlank at dawn.");

// The kept copies in a store's folder.
QStringList copiesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.notes")}, QDir::Files);
}

// One run of the program on the current folder, keeping its notes in kept:
// bulge's Axis notes shown.
struct Run
{
    explicit Run(const QString& kept) : unsaved(kept)
    {
        viewer.Load();
        viewer.selectMap(3);
        viewer.selectView(Viewer::AxisView);
    }
    // Types the notes and keeps them, as a close does.
    void type(const QString& text)
    {
        panes.text = text;
        viewer.notesEdited();
        QCOMPARE(viewer.keepAll(), QString());
    }

    FakePanes panes;
    UnsavedNotesStore unsaved;
    Viewer viewer{panes, unsaved};
};

// Bulge's Axis notes, edited; the mark then shows.
void typeIntoBulge(ViewerOnMaps& maps)
{
    maps.open(3, Viewer::AxisView);
    QVERIFY(!maps.panes.unsavedMark);
    maps.panes.text = typed;
    maps.viewer.notesEdited();
    QVERIFY(maps.panes.unsavedMark);
}

} // namespace

class TestUnsaved : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptAcrossSwitches_data();
    void keptAcrossSwitches();
    void saveEndsThem();
    void declinedSaveKeepsThem();
    void discardIsTheUsersWord();
    void undoneEditsAreNotKept();
    void outlastTheProgram_data();
    void outlastTheProgram();
    void twoProgramsKeepTheirOwn();
    void unwritableFolderToldOnce_data();
    void unwritableFolderToldOnce();
    void movedFolderFindsItsNotes_data();
    void movedFolderFindsItsNotes();
    void saveEndsEveryEndedCopy();
    void leftoversOfEndedRunsGo();
    void emptyLockOfStoppedRun_data();
    void emptyLockOfStoppedRun();
    void oldNotesOfTheFirstFormatAreRead();
    void failedRemovalIsSaid();
};

void TestUnsaved::keptAcrossSwitches_data()
{
    QTest::addColumn<Move>("away");
    QTest::addColumn<Move>("back");
    const auto keypad = [](int key) {
        return Move([key](Viewer& viewer) {
            OneKey keys(key);
            viewer.pollKeypad(keys);
        });
    };
    QTest::newRow("keypad + and -") << keypad(velkor::os::vkAdd) << keypad(velkor::os::vkSubtract);
    QTest::newRow("a map from the menu") << Move([](Viewer& viewer) { viewer.selectMap(9); })
                                         << Move([](Viewer& viewer) { viewer.selectMap(3); });
    QTest::newRow("the other side from the menu")
        << Move([](Viewer& viewer) { viewer.selectView(Viewer::AlliedView); })
        << Move([](Viewer& viewer) { viewer.selectView(Viewer::AxisView); });
    QTest::newRow("keypad * round the views")
        << keypad(velkor::os::vkMultiply) << Move([keypad](Viewer& viewer) {
               keypad(velkor::os::vkMultiply)(viewer);
               keypad(velkor::os::vkMultiply)(viewer);
           });
}

void TestUnsaved::keptAcrossSwitches()
{
    QFETCH(Move, away);
    QFETCH(Move, back);
    ViewerOnMaps maps;
    typeIntoBulge(maps);

    away(maps.viewer);
    QVERIFY(maps.panes.text != typed);
    QVERIFY(maps.panes.unsavedMark);
    back(maps.viewer);
    QCOMPARE(maps.viewer.mapIndex(), 3);
    QCOMPARE(maps.viewer.viewMode(), Viewer::AxisView);
    QCOMPARE(maps.panes.text, typed);
    QVERIFY(maps.panes.unsavedMark);
    // The file is the player's: nothing was written to it.
    QCOMPARE(maps.folder.read(QStringLiteral("axis_bulge.txt")), axisNotes(3));
    QCOMPARE(maps.unsaved.finish(), QString());
    QCOMPARE(copiesIn(maps.keptFolder.path()).size(), 1);
}

void TestUnsaved::saveEndsThem()
{
    ViewerOnMaps maps;
    typeIntoBulge(maps);
    maps.viewer.selectMap(9);
    maps.viewer.selectMap(3);

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(QStringLiteral("axis_bulge.txt")), typed.toUtf8() + "\r\n");
    QVERIFY(!maps.panes.unsavedMark);
    QCOMPARE(maps.unsaved.finish(), QString());
    QCOMPARE(copiesIn(maps.keptFolder.path()), QStringList());
    // From now on the file is read, as any notes without edits.
    maps.folder.write(QStringLiteral("axis_bulge.txt"), "Rewritten.\r\n");
    maps.viewer.selectMap(9);
    maps.viewer.selectMap(3);
    QCOMPARE(maps.panes.text, QStringLiteral("Rewritten.\r\n"));
}

// A save the player declines, or one that fails, leaves the notes unsaved.
void TestUnsaved::declinedSaveKeepsThem()
{
    ViewerOnMaps maps;
    typeIntoBulge(maps);
    maps.folder.write(QStringLiteral("axis_bulge.txt"), "Written by another program.\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, QStringList(changedQuestion(QStringLiteral("axis_bulge.txt"))));
    QVERIFY(maps.panes.unsavedMark);

    maps.viewer.selectMap(9);
    maps.viewer.selectMap(3);
    QCOMPARE(maps.panes.text, typed);
    // Still the notes of the file as it was when they were read: the next
    // save asks again.
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked.size(), 2);
}

void TestUnsaved::discardIsTheUsersWord()
{
    ViewerOnMaps maps;
    typeIntoBulge(maps);
    maps.viewer.selectMap(9);
    maps.viewer.selectMap(3);
    // Kept notes are unsaved too, without a keystroke since.
    maps.viewer.selectView(Viewer::AxisView);
    const QStringList question{QStringLiteral("Discard your unsaved changes to axis_bulge.txt?")};
    QCOMPARE(maps.panes.asked, question);
    QCOMPARE(maps.panes.text, typed);

    maps.panes.answer = true;
    maps.viewer.selectView(Viewer::AxisView);
    QCOMPARE(maps.panes.text, QString::fromLatin1(axisNotes(3)));
    QVERIFY(!maps.panes.unsavedMark);
    QCOMPARE(maps.unsaved.finish(), QString());
    QCOMPARE(copiesIn(maps.keptFolder.path()), QStringList());
    // After Mods > Map the notes are not on screen: choosing them shows
    // the kept ones without a question.
    maps.panes.text = typed;
    maps.viewer.ShowMap();
    maps.viewer.selectView(Viewer::AxisView);
    QCOMPARE(maps.panes.asked, question + question);
    QCOMPARE(maps.panes.text, typed);
}

void TestUnsaved::undoneEditsAreNotKept()
{
    ViewerOnMaps maps;
    typeIntoBulge(maps);
    maps.viewer.keepShownNotes();
    QCOMPARE(maps.unsaved.finish(), QString());
    QCOMPARE(copiesIn(maps.keptFolder.path()).size(), 1);

    maps.panes.text = maps.panes.unmodified;
    maps.viewer.notesEdited();
    QVERIFY(!maps.panes.unsavedMark);
    maps.viewer.keepShownNotes();
    QCOMPARE(maps.unsaved.finish(), QString());
    QCOMPARE(copiesIn(maps.keptFolder.path()), QStringList());
}

void TestUnsaved::outlastTheProgram_data()
{
    QTest::addColumn<QByteArray>("meanwhile"); // the file written while the program was gone
    QTest::addColumn<bool>("asks");
    QTest::newRow("file as it was") << QByteArray() << false;
    QTest::newRow("file changed meanwhile")
        << QByteArray("Written by another program.\r\n") << true;
    QTest::newRow("file created meanwhile")
        << QByteArray("Created by another program.\r\n") << true;
}

void TestUnsaved::outlastTheProgram()
{
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, asks);
    const bool created = QByteArray(QTest::currentDataTag()).contains("created");
    MapFolder folder;
    TempFolder kept;
    const QString name = QStringLiteral("axis_bulge.txt");
    if (created)
        QVERIFY(folder.remove(name));
    // Every character comes back, also one no encoding holds.
    const QString text = typed + QStringLiteral(" \u03b1\u00e9") + QChar(0xd800);
    {
        FakePanes panes;
        UnsavedNotesStore unsaved(kept.path());
        Viewer viewer(panes, unsaved);
        viewer.Load();
        viewer.selectMap(3);
        viewer.selectView(Viewer::AxisView);
        panes.text = text;
        QCOMPARE(viewer.keepAll(), QString());
    }
    if (!meanwhile.isEmpty())
        folder.write(name, meanwhile);

    FakePanes panes;
    UnsavedNotesStore unsaved(kept.path());
    Viewer viewer(panes, unsaved);
    viewer.Load();
    // Marked from the start, before the notes are shown.
    QVERIFY(panes.unsavedMark);
    viewer.selectMap(3);
    viewer.selectView(Viewer::AxisView);
    QCOMPARE(panes.text, text);
    QVERIFY(panes.unsavedMark);
    panes.text = typed;
    panes.answer = true;
    viewer.saveTactics();
    QCOMPARE(panes.asked, asks ? QStringList(changedQuestion(name)) : QStringList());
    QCOMPARE(folder.read(name), typed.toUtf8() + "\r\n");
    QCOMPARE(unsaved.finish(), QString());
    QCOMPARE(copiesIn(kept.path()), QStringList());
}

// Each running program keeps its own copies; those of a program that has
// ended go to the next one that shows their notes.
void TestUnsaved::twoProgramsKeepTheirOwn()
{
    TempFolder kept;
    const QString path = QDir(kept.path()).filePath(QStringLiteral("axis_bulge.txt"));
    velkor::platform::UnsavedNotes notes;
    notes.path = path;
    notes.text = QStringLiteral("First program's notes.");
    notes.origin = velkor::platform::UnsavedNotes::Missing;

    auto first = std::make_unique<UnsavedNotesStore>(kept.path());
    UnsavedNotesStore second(kept.path());
    first->keep(notes);
    QCOMPARE(first->finish(), QString());
    notes.text = QStringLiteral("Second program's notes.");
    second.keep(notes);
    QCOMPARE(second.finish(), QString());
    QCOMPARE(copiesIn(kept.path()).size(), 2);

    UnsavedNotesStore third(kept.path());
    std::optional<velkor::platform::UnsavedNotes> taken = third.take(path);
    QVERIFY(!taken);
    first.reset();
    taken = third.take(path);
    QVERIFY(taken);
    QCOMPARE(taken->text, QStringLiteral("First program's notes."));
    QCOMPARE(second.take(path)->text, QStringLiteral("Second program's notes."));
    QCOMPARE(copiesIn(kept.path()).size(), 2);
}

void TestUnsaved::unwritableFolderToldOnce_data()
{
    QTest::addColumn<bool>("mapShown");
    QTest::addColumn<bool>("temporaryWritable");
    QTest::newRow("the notes on screen, kept nowhere") << false << false;
    QTest::newRow("the map on screen, then notes, kept nowhere") << true << false;
    QTest::newRow("the notes on screen, kept in the temporary folder") << false << true;
}

// A folder that cannot be written stops nothing: the player is told once,
// in the notice line above the notes, never in a box that would stop the
// keypad; and the notes stay on screen and in the program. They are kept in
// the temporary folder where that can be written.
void TestUnsaved::unwritableFolderToldOnce()
{
    QFETCH(bool, mapShown);
    QFETCH(bool, temporaryWritable);
    ViewerOnMaps maps;
    const QString blocked = maps.keptFolder.filePath(QStringLiteral("blocked"));
    maps.keptFolder.write(QStringLiteral("blocked"), "a file, not a folder");
    TempFolder temporary;
    {
        // The temporary folder, by the name each system reads.
        const QByteArray temporaryPath =
            QFile::encodeName(temporaryWritable ? temporary.path() : blocked);
        const ScopedVariable tmpdir("TMPDIR", temporaryPath);
        const ScopedVariable tmp("TMP", temporaryPath);
        const ScopedVariable temp("TEMP", temporaryPath);
        UnsavedNotesStore unsaved(blocked + QStringLiteral("/unsaved"));
        Viewer viewer(maps.panes, unsaved);
        viewer.Load();
        viewer.selectMap(3);
        viewer.selectView(Viewer::AxisView);
        maps.panes.text = typed;
        if (mapShown) {
            // Kept, as the window's keep does, while the map is on screen:
            // the next notes shown say it.
            viewer.ShowMap();
            viewer.keepShownNotes();
            QCOMPARE(unsaved.finish().isEmpty(), temporaryWritable);
            QCoreApplication::processEvents();
            QCOMPARE(maps.panes.notice, QString());
            viewer.selectView(Viewer::AxisView);
        } else {
            viewer.selectMap(9);
            maps.panes.text = QStringLiteral("Kursk, edited too.");
            viewer.selectMap(3);
        }
        QTRY_VERIFY2(maps.panes.notice.contains(QDir::toNativeSeparators(blocked)),
                     qPrintable(maps.panes.notice));
        QCOMPARE(maps.panes.notice.contains(QDir::toNativeSeparators(temporary.path())),
                 temporaryWritable);
        QCOMPARE(maps.panes.told, QStringList());
        QCOMPARE(maps.panes.text, typed);
        QCOMPARE(viewer.keepAll().isEmpty(), temporaryWritable);
        viewer.selectMap(9);
        QCoreApplication::processEvents();
        QCOMPARE(maps.panes.notice, QString());
        QCOMPARE(maps.panes.told, QStringList());
    }
    if (temporaryWritable)
        QCOMPARE(temporary.entries().size(), 1);
}

// A map folder renamed, between two runs or while the program runs with the
// notes switched away, shows its kept notes again, and the mark says only
// what can be shown.
void TestUnsaved::movedFolderFindsItsNotes_data()
{
    QTest::addColumn<bool>("whileRunning");
    QTest::newRow("between runs") << false;
    QTest::newRow("while the program runs") << true;
}

void TestUnsaved::movedFolderFindsItsNotes()
{
    QFETCH(bool, whileRunning);
    TempFolder kept;
    std::optional<MapFolder> folder(std::in_place);
    const QString before = folder->path();
    const QString after = before + QStringLiteral("-renamed");
    std::optional<Run> first(std::in_place, kept.path());
    first->type(typed);
    first->viewer.selectMap(9);
    if (!whileRunning)
        first.reset();
    // Out of it first: Windows renames no program's current folder.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY(QDir().rename(before, after));
    QVERIFY(QDir::setCurrent(after));
    if (whileRunning) {
        first->viewer.selectMap(3);
        QCOMPARE(first->panes.text, typed);
        QVERIFY(first->panes.unsavedMark);
        QCOMPARE(first->viewer.keepAll(), QString());
        first.reset();
    } else {
        Run second(kept.path());
        QCOMPARE(second.panes.text, typed);
        QVERIFY(second.panes.unsavedMark);
    }
    QCOMPARE(copiesIn(kept.path()).size(), 1);
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QVERIFY(QDir().rename(after, before));
    QVERIFY(QDir::setCurrent(before));
}

// A save ends the kept notes of that file of every run that has ended, not
// only those it showed: none come back at a later start.
void TestUnsaved::saveEndsEveryEndedCopy()
{
    MapFolder folder;
    TempFolder kept;
    {
        Run first(kept.path());
        Run second(kept.path());
        first.type(QStringLiteral("First run's notes."));
        second.type(QStringLiteral("Second run's notes."));
    }
    QCOMPARE(copiesIn(kept.path()).size(), 2);
    {
        Run third(kept.path());
        QVERIFY(third.panes.unsavedMark);
        third.viewer.saveTactics();
        QCOMPARE(third.panes.told, QStringList());
        QCOMPARE(third.unsaved.finish(), QString());
    }
    QCOMPARE(copiesIn(kept.path()), QStringList());
    Run fourth(kept.path());
    QVERIFY(!fourth.panes.unsavedMark);
}

// Lock files and unfinished copies of runs that ended go at the next run
// that keeps notes; a user's own files, and those of runs that still run,
// stay.
void TestUnsaved::leftoversOfEndedRunsGo()
{
    TempFolder kept;
    const QString key(32, u'a');
    // A run that crashed: its lock names a process that is gone.
    kept.write(QStringLiteral("5eed.lock"), "999999999\nvelkor\n\n");
    const QStringList ended{QStringLiteral("5eed.lock"), key + QStringLiteral(".5eed.notes.tmp"),
                            key + QStringLiteral(".5eed.old.tmp"),
                            key + QStringLiteral(".5eed.notes.Xy12Zq")};
    for (const QString& name : ended.mid(1))
        kept.write(name, "unfinished");
    UnsavedNotesStore running(kept.path());
    velkor::platform::UnsavedNotes notes;
    notes.path = kept.filePath(QStringLiteral("axis_bulge.txt"));
    notes.origin = velkor::platform::UnsavedNotes::Missing;
    running.keep(notes);
    QCOMPARE(running.finish(), QString());
    const QStringList stays{QStringLiteral("notes.txt"),
                            QStringLiteral(".axis_battleaxe.txt.backup01.tmp"),
                            key + QStringLiteral(".5eed.notes.toolong")};
    for (const QString& name : stays)
        kept.write(name, "the user's");
    const QStringList before = kept.entries();

    UnsavedNotesStore next(kept.path());
    next.keep(notes);
    QCOMPARE(next.finish(), QString());
    for (const QString& name : ended)
        QVERIFY2(!kept.exists(name), qPrintable(name));
    for (const QString& name : stays + before)
        QVERIFY2(kept.exists(name), qPrintable(name));
}

void TestUnsaved::emptyLockOfStoppedRun_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("ended");
    // Stopped between making its lock file and writing it, long ago.
    QTest::newRow("empty, minutes old") << 300 << true;
    // Maybe a run that is making it right now.
    QTest::newRow("empty, made just now") << 0 << false;
}

// A run, or a next run's look at it, killed right after the lock file was
// made leaves it empty: that run has ended too, once the lock file is older
// than its making takes.
void TestUnsaved::emptyLockOfStoppedRun()
{
    QFETCH(int, ageSeconds);
    QFETCH(bool, ended);
    TempFolder kept;
    const QString key(32, u'a');
    const QString unfinished = key + QStringLiteral(".5eed.notes.tmp");
    kept.write(QStringLiteral("5eed.lock"), {});
    kept.write(unfinished, "unfinished");
    QFile lock(kept.filePath(QStringLiteral("5eed.lock")));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                             QFileDevice::FileModificationTime));
    lock.close();

    UnsavedNotesStore next(kept.path());
    velkor::platform::UnsavedNotes notes;
    notes.path = kept.filePath(QStringLiteral("axis_bulge.txt"));
    notes.origin = velkor::platform::UnsavedNotes::Missing;
    next.keep(notes);
    QCOMPARE(next.finish(), QString());
    QCOMPARE(kept.exists(unfinished), !ended);
    QCOMPARE(kept.exists(QStringLiteral("5eed.lock")), !ended);
}

// A removal of kept old notes that fails is said, whoever asked for it: the
// save that kept them, or a later save of the file.
void TestUnsaved::failedRemovalIsSaid()
{
    TempFolder kept;
    UnsavedNotesStore unsaved(kept.path());
    const QString path = kept.filePath(QStringLiteral("axis_bulge.txt"));
    QVERIFY(unsaved.oldNotesKeeper(path, {})->keep({1, 2}, "Old notes.\r\n"));
    const QStringList old = QDir(kept.path()).entryList({QStringLiteral("*.old")});
    QCOMPARE(old.size(), 1);
    // Something that cannot be removed as a file has its name.
    QVERIFY(kept.remove(old.first()));
    QVERIFY(QDir(kept.path()).mkpath(old.first() + QStringLiteral("/inside")));
    const auto keeper = unsaved.oldNotesKeeper(path, {});
    keeper->drop();
    const QString where = QDir::toNativeSeparators(kept.filePath(old.first()));
    QVERIFY2(QString::fromStdString(keeper->failure()).contains(where), keeper->failure().c_str());
    const QString dropped = unsaved.dropOldNotes(path);
    QVERIFY2(dropped.contains(where), qPrintable(dropped));
}

// Old notes kept by a Velkor of the first format, which kept only the new
// notes' digest, are still found, with no new bytes to judge by.
void TestUnsaved::oldNotesOfTheFirstFormatAreRead()
{
    TempFolder kept;
    UnsavedNotesStore unsaved(kept.path());
    const QString path = kept.filePath(QStringLiteral("axis_bulge.txt"));
    QVERIFY(unsaved.oldNotesKeeper(path, "New notes.\r\n")->keep({1, 2}, "Old notes.\r\n"));
    const QStringList old = QDir(kept.path()).entryList({QStringLiteral("*.old")});
    QCOMPARE(old.size(), 1);
    QByteArray first;
    QDataStream out(&first, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(0x564b4f4c) << quint16(1) << path << quint64(1) << quint64(2)
        << QByteArray("Old notes.\r\n") << QByteArray(32, 'd');
    kept.write(old.first(), first);
    const std::optional<velkor::platform::OldNotes> found = unsaved.takeOldNotes(path);
    QVERIFY(found);
    QCOMPARE(found->bytes, QByteArray("Old notes.\r\n"));
    QCOMPARE(found->newBytes, QByteArray());
}

QTEST_MAIN(TestUnsaved)
#include "tst_unsaved.moc"
