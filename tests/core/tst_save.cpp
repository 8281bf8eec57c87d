// Saving the notes through the viewer: the refusal in the map view, the bytes
// written in each view and encoding, the question before overwriting a file
// that changed since it was shown, and failures and refusals that leave the
// old file and the pane as they were while the program goes on.

#include "tests/support/maps.h"
#include "tests/support/notestext.h"
#include "tests/support/system.h"

#include "core/viewer.h"
#include "platform/os/files.h"
#include "platform/textfile.h"
#include "platform/userfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using velkor::core::Viewer;
using namespace velkor::testsupport;

namespace {

const QString absent = QStringLiteral("<absent>");
const auto limit = velkor::platform::maxNotesFileSize;

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedInMapView_data();
    void refusedInMapView();
    void writes_data();
    void writes();
    void keepsTheEncoding_data();
    void keepsTheEncoding();
    void refusedWithTheNotesKept_data();
    void refusedWithTheNotesKept();
    void changedOnDiskAsks_data();
    void changedOnDiskAsks();
    void answerIsAboutTheFileAsked();
    void changeDuringTheSaveAsks_data();
    void changeDuringTheSaveAsks();
    void cutShortSaveIsPutBack_data();
    void cutShortSaveIsPutBack();
    void savedNotesAreNotPutBack();
    void saveEndsOldNotesOfEndedRuns();
    void oldNotesNotKeptRefusesTheSave();
    void questionAgainSaysWhereALinkLeads();
    void notesKeptBeforeTheSaveWrites();
    void savedByARunKilledAfterIsNotAsked();
    void leftOversOfCutSavesGo();
    void deepFolder_data();
    void deepFolder();
    void refusalNamesTheCause_data();
    void refusalNamesTheCause();
    void hiddenPaneAfterShowMap();
    void followsMapChange_data();
    void followsMapChange();
    void failureKeepsOldFileAndNotes_data();
    void failureKeepsOldFileAndNotes();
    void unreadableNotesAreShownWhyAndKept_data();
    void unreadableNotesAreShownWhyAndKept();
};

void TestSave::refusedInMapView_data()
{
    QTest::addColumn<bool>("editedBefore");
    QTest::newRow("right after start") << false;
    QTest::newRow("notes edited, then back to the map view") << true;
}

void TestSave::refusedInMapView()
{
    QFETCH(bool, editedBefore);
    ViewerOnMaps maps;
    maps.folder.remove(QStringLiteral("axis_battleaxe.txt"));
    maps.open();
    if (editedBefore) {
        maps.viewer.selectView(1);
        maps.panes.text = QStringLiteral("edited notes");
        maps.viewer.selectView(0);
    }
    const QStringList before = maps.folder.entries();

    maps.viewer.saveTactics();

    // The window shows it in its plain message box (tst_mainwindow).
    QCOMPARE(maps.panes.told, QStringList{QStringLiteral("Must have tactics open to save!")});
    QCOMPARE(maps.folder.entries(), before);
}

void TestSave::writes_data()
{
    QTest::addColumn<QByteArray>("file"); // the notes file before; absent: none
    QTest::addColumn<QString>("edit");    // the pane's text at the save; absent: as loaded
    QTest::addColumn<QByteArray>("saved");

    // The words that say the file is missing are no notes.
    QTest::newRow("missing file, nothing typed")
        << QByteArray("<absent>") << absent << QByteArray("\r\n");
    QTest::newRow("missing file, notes typed")
        << QByteArray("<absent>") << QStringLiteral("Hold.") << QByteArray("Hold.\r\n");
    QTest::newRow("empty pane") << QByteArray("Old notes\r\n") << QString() << QByteArray("\r\n");
    // Notes saved unedited are saved as they are, whatever their last line.
    QTest::newRow("empty file, unedited") << QByteArray() << absent << QByteArray();
    QTest::newRow("edit without a final line end")
        << QByteArray("Old notes\r\n") << QStringLiteral("Hold.\r\nFlank left.")
        << QByteArray("Hold.\r\nFlank left.\r\n");
    // The mark is no character of the text: notes typed in place of all of
    // it keep it.
    QTest::newRow("UTF-8 with a mark, all replaced")
        << QByteArray("\xef\xbb\xbfOld notes\r\n") << QStringLiteral("New notes\r\n")
        << QByteArray("\xef\xbb\xbfNew notes\r\n");
    QTest::newRow("CR LF notes unchanged")
        << QByteArray("Hold the ridge.\r\n\r\nFlank left.\r\n") << absent
        << QByteArray("Hold the ridge.\r\n\r\nFlank left.\r\n");
    QTest::newRow("notes ending in a blank line")
        << QByteArray("Hold.\r\n\r\n") << absent << QByteArray("Hold.\r\n\r\n");
    QTest::newRow("LF notes unchanged")
        << QByteArray("Hold.\nFlank.\n") << absent << QByteArray("Hold.\nFlank.\n");
    QTest::newRow("notes ending in U+2029 unchanged")
        << QByteArray("Hold.\xe2\x80\xa9") << absent << QByteArray("Hold.\xe2\x80\xa9");
    QTest::newRow("notes ending in U+FDD0 unchanged")
        << QByteArray("Hold.\xef\xb7\x90") << absent << QByteArray("Hold.\xef\xb7\x90");
    QTest::newRow("notes ending in U+FDD1 unchanged")
        << QByteArray("Hold.\xef\xb7\x91") << absent << QByteArray("Hold.\xef\xb7\x91");
    QTest::newRow("no final line end, unedited")
        << QByteArray("Hold.\r\nFlank.") << absent << QByteArray("Hold.\r\nFlank.");
    QTest::newRow("exactly the read limit without a final line end, unedited")
        << QByteArray(limit, 'x') << absent << QByteArray(limit, 'x');
    QTest::newRow("UTF-8 notes unchanged") << QByteArray("Panzer vor \xe2\x80\x93 \xc3\xbc"
                                                         "ber die Br\xc3\xbc"
                                                         "cke, 5 \xe2\x82\xac\r\n")
                                           << absent
                                           << QByteArray("Panzer vor \xe2\x80\x93 \xc3\xbc"
                                                         "ber die Br\xc3\xbc"
                                                         "cke, 5 \xe2\x82\xac\r\n");
    // The largest notes that can be read back, the line end the save adds
    // counted in.
    QTest::newRow("exactly the read limit with the added line end")
        << QByteArray("Old notes\r\n") << QString(limit - 2, u'x')
        << QByteArray(limit - 2, 'x') + "\r\n";
}

// Load, save, load again: the second load shows what was saved, and saving
// it again writes the very same bytes.
void TestSave::writes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, edit);
    QFETCH(QByteArray, saved);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_kursk.txt");
    maps.folder.remove(name);
    if (file != "<absent>")
        maps.folder.write(name, file);
    maps.open(9, Viewer::AxisView);
    if (edit != absent)
        maps.panes.text = edit;

    maps.viewer.saveTactics();
    QCOMPARE(maps.folder.read(name), saved);

    maps.viewer.RefreshView();
    QString shown = QString::fromUtf8(saved);
    if (shown.startsWith(QChar(0xFEFF))) // the mark, which is no character of the notes
        shown.remove(0, 1);
    QCOMPARE(maps.panes.text, shown);
    maps.viewer.saveTactics();
    QCOMPARE(maps.folder.read(name), saved);
    QCOMPARE(maps.panes.told, QStringList());
}

void TestSave::keepsTheEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("typed"); // the typed line as the file's bytes; empty: none
    QTest::addColumn<QByteArray>("saved"); // before the typed line

    const QString line = QStringLiteral("Flank \u00fc \u20ac\r\n");
    const auto both = [](const char* name, const QByteArray& file, const QString& shown,
                         const QByteArray& typed) {
        QTest::addRow("%s, unedited", name) << file << shown << QByteArray() << file;
        QTest::addRow("%s, a line typed", name) << file << shown << typed << file;
    };
    both("clean UTF-8", "Caf\xc3\xa9 \xe2\x82\xac 5\r\n", QStringLiteral("Caf\u00e9 \u20ac 5\r\n"),
         "Flank \xc3\xbc \xe2\x82\xac\r\n");
    both("UTF-8 with a byte order mark",
         "\xef\xbb\xbf"
         "Caf\xc3\xa9\r\n",
         QStringLiteral("Caf\u00e9\r\n"), "Flank \xc3\xbc \xe2\x82\xac\r\n");
    // Not UTF-8 as a whole: every byte is one character, and stays one byte.
    both("UTF-8 with a stray byte", "Caf\xc3\xa9 \xff 5\r\n",
         QStringLiteral("Caf\u00c3\u00a9 \u00ff 5\r\n"), "Flank \xfc \x80\r\n");
    both("Windows-1252",
         "Caf\xe9 \xfc"
         "ber\xa0"
         "Br\xfc"
         "cke \x80 5 \x81\x8d\x8f\x90\x9d\r\n",
         QStringLiteral("Caf\u00e9 \u00fcber\u00a0Br\u00fccke \u20ac 5 "
                        "\u0081\u008d\u008f\u0090\u009d\r\n"),
         "Flank \xfc \x80\r\n");
    both("UTF-16 LE with its mark", utf16WithMark(QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), false),
         QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), utf16WithMark(line, false).sliced(2));
    both("UTF-16 BE with its mark", utf16WithMark(QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), true),
         QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), utf16WithMark(line, true).sliced(2));
    // Without a final line end, unedited notes stay without one.
    QTest::newRow("cut UTF-8 character, unedited")
        << QByteArray("Caf\xc3\xa9 \xe2\x82") << QStringLiteral("Caf\u00c3\u00a9 \u00e2\u201a")
        << QByteArray() << QByteArray("Caf\xc3\xa9 \xe2\x82");
    QTest::newRow("UTF-16 LE without a final line end, unedited")
        << utf16WithMark(QStringLiteral("Hold."), false) << QStringLiteral("Hold.") << QByteArray()
        << utf16WithMark(QStringLiteral("Hold."), false);
    QTest::newRow("UTF-16 LE without a mark, of odd length, unedited")
        << QByteArray("H\0o\0l\0d\0.", 9) << QStringLiteral("H\u0000o\u0000l\u0000d\u0000.")
        << QByteArray() << QByteArray("H\0o\0l\0d\0.", 9);
}

// Notes go back in the encoding they were read in: unedited byte for byte,
// a typed line in the file's own encoding with the rest as it was. The pane
// shows the letters, not the bytes, and neither the save nor a second one
// asks anything.
void TestSave::keepsTheEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, saved);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("allied_bulge.txt");
    maps.folder.write(name, file);
    maps.open(3, Viewer::AlliedView);
    QCOMPARE(maps.panes.text, shown);
    if (!typed.isEmpty())
        maps.panes.text += QStringLiteral("Flank \u00fc \u20ac\r\n");

    maps.viewer.saveTactics();
    QCOMPARE(maps.folder.read(name), saved + typed);
    maps.viewer.saveTactics();
    QCOMPARE(maps.folder.read(name), saved + typed);
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.panes.asked, QStringList());

    maps.viewer.RefreshView();
    maps.viewer.saveTactics();
    QCOMPARE(maps.folder.read(name), saved + typed);
    QCOMPARE(maps.panes.told, QStringList());
}

void TestSave::refusedWithTheNotesKept_data()
{
    QTest::addColumn<QByteArray>("file"); // absent: none
    QTest::addColumn<QString>("edit");    // the pane's text at the save
    QTest::addColumn<QString>("reason");  // after "<file>: "

    const QByteArray windows1252("Caf\xe9 \x80 5\r\n");
    const QString tooLarge = QStringLiteral("the notes would be %1 bytes, over the 4194304 bytes "
                                            "(4 MiB) that Velkor reads; shorten them to save");
    QTest::newRow("a Greek letter in Windows-1252 notes")
        << windows1252 << QStringLiteral("Caf\u00e9 \u20ac 5\r\n\u03b1 wins\r\n")
        << QStringLiteral("the file is in Windows-1252, which cannot hold the character "
                          "\"\u03b1\" (U+03B1)");
    QTest::newRow("a Greek letter in UTF-8 with a stray byte")
        << QByteArray("Caf\xc3\xa9 \xff\r\n") << QStringLiteral("\u03b2\r\n")
        << QStringLiteral("the file is in Windows-1252, which cannot hold the character "
                          "\"\u03b2\" (U+03B2)");
    QTest::newRow("a byte over the read limit")
        << QByteArray(absent.toLatin1()) << QString(limit - 1, u'x') + QStringLiteral("\r\n")
        << tooLarge.arg(limit + 1);
    QTest::newRow("over the read limit by the added line end")
        << QByteArray("Old notes\r\n") << QString(limit - 1, u'x') << tooLarge.arg(limit + 1);
    QTest::newRow("UTF-16 notes over the read limit")
        << utf16WithMark(QStringLiteral("Old\r\n"), false) << QString(limit / 2 - 2, u'x')
        << tooLarge.arg(limit + 2);
}

// Text the notes file cannot hold, or notes the program could not read back,
// are refused with the reason: the file stays as it was (or absent), the
// pane keeps the notes, and nothing is asked.
void TestSave::refusedWithTheNotesKept()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, edit);
    QFETCH(QString, reason);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_kursk.txt");
    maps.folder.remove(name);
    if (file != absent.toLatin1())
        maps.folder.write(name, file);
    maps.panes.answer = true;
    maps.open(9, Viewer::AxisView);
    maps.panes.text = edit;
    const QStringList entries = maps.folder.entries();

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList{QStringLiteral("The notes were not saved.\n\n") + name +
                                          QStringLiteral(": ") + reason});
    QCOMPARE(maps.panes.asked, QStringList());
    QVERIFY(maps.panes.text == edit);
    QCOMPARE(maps.panes.calls, QStringList());
    QCOMPARE(maps.folder.entries(), entries);
    if (file == absent.toLatin1())
        QVERIFY(!maps.folder.exists(name));
    else
        QCOMPARE(maps.folder.read(name), file);
}

void TestSave::changedOnDiskAsks_data()
{
    QTest::addColumn<QString>("before"); // at the name when the notes are shown
    QTest::addColumn<QString>("change"); // what another program does then
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("yes");

    struct Case
    {
        const char* name;
        const char* before;
        const char* change;
        bool asks;
        bool posixOnly = false; // a symbolic link, a permission bit
    };
    const Case cases[] = {
        {"another editor appended a line", "notes", "append", true},
        {"name now a link to another file with the same bytes", "notes", "link", true, true},
        {"replaced by a copy with the same bytes", "notes", "copy", true},
        {"permission denied when shown, then readable", "write-only", "readable", true, true},
        {"too large when shown, then shrunk", "large", "rewrite", true},
        {"a folder when shown, then a file", "folder", "file", true},
        {"not found when shown, then created", "missing", "create", true},
        {"written again with the same bytes", "notes", "same", false},
        {"not found when shown, still missing", "missing", "none", false},
        {"removed since it was shown", "notes", "remove", false},
    };
    for (const Case& c : cases) {
        if (c.posixOnly && testedSystem() != System::Posix)
            continue;
        for (const bool yes : {false, true}) {
            if (!c.asks && yes)
                continue;
            QTest::addRow("%s%s", c.name, c.asks ? (yes ? ": Yes" : ": No") : "")
                << QString::fromLatin1(c.before) << QString::fromLatin1(c.change) << c.asks << yes;
        }
    }
}

// A save never overwrites what changed on disk since the notes were shown:
// it asks, naming the file. No keeps the file as the other program left it
// and the notes on screen, and the next save asks again; Yes saves, and the
// next save asks nothing. Where nothing can be lost it does not ask.
void TestSave::changedOnDiskAsks()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(bool, asks);
    QFETCH(bool, yes);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString path = maps.folder.filePath(name);
    const QString other = QStringLiteral("other.txt");
    const QByteArray notes = "Hold the crossroads.\r\n";
    maps.folder.remove(name);
    if (before == QLatin1String("notes")) {
        maps.folder.write(name, notes);
    } else if (before == QLatin1String("large")) {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(limit + 1));
    } else if (before == QLatin1String("folder")) {
        QVERIFY(QDir(maps.folder.path()).mkdir(name));
    } else if (before == QLatin1String("write-only")) {
        maps.folder.write(name, notes);
        makeWriteOnly(path, maps.folder.path());
        // Velkor's data folder is that user's own, as it is for any user.
        giveToOrdinaryUser(maps.keptFolder.path());
        if (QTest::currentTestFailed())
            return;
    }
    AsOrdinaryUser asUser;
    if (before == QLatin1String("write-only"))
        asUser.become();

    maps.panes.answer = yes;
    maps.open(3, Viewer::AxisView);
    const QString onScreen = QStringLiteral("The notes on screen.\r\n");
    maps.panes.text = onScreen;

    const QByteArray meanwhile = "Written by another program.\r\n";
    if (change == QLatin1String("append")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(meanwhile) == meanwhile.size());
    } else if (change == QLatin1String("link")) {
        maps.folder.write(other, notes);
        QVERIFY(maps.folder.remove(name));
        QVERIFY(QFile::link(other, path));
    } else if (change == QLatin1String("copy")) {
        maps.folder.write(other, notes);
        moveOver(maps.folder.filePath(other), path);
    } else if (change == QLatin1String("rewrite") || change == QLatin1String("create")) {
        maps.folder.write(name, meanwhile);
    } else if (change == QLatin1String("file")) {
        QVERIFY(QDir(maps.folder.path()).rmdir(name));
        maps.folder.write(name, meanwhile);
    } else if (change == QLatin1String("readable")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther));
    } else if (change == QLatin1String("same")) {
        maps.folder.write(name, notes);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(maps.folder.remove(name));
    }
    const QByteArray left =
        maps.folder.exists(name) ? maps.folder.read(name) : QByteArray(absent.toLatin1());
    const QStringList entries = maps.folder.entries();
    // A name that became a link is asked about with where it leads.
    const QStringList question{
        change == QLatin1String("link")
            ? name +
                  QStringLiteral(" was changed by another program since it was shown, and now "
                                 "leads to ") +
                  QFileInfo(maps.folder.filePath(other)).canonicalFilePath() +
                  QStringLiteral(". Overwrite ") +
                  QFileInfo(maps.folder.filePath(other)).canonicalFilePath() +
                  QStringLiteral(" with the notes on screen?")
            : changedQuestion(name)};

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, asks ? question : QStringList());
    QCOMPARE(maps.panes.told.join(u'|'), QString());
    QVERIFY(maps.panes.text == onScreen);
    if (asks && !yes) {
        QCOMPARE(maps.folder.entries(), entries);
        QCOMPARE(maps.folder.exists(name) ? maps.folder.read(name) : QByteArray(absent.toLatin1()),
                 left);
        if (change == QLatin1String("link"))
            QCOMPARE(maps.folder.read(other), notes);
        maps.viewer.saveTactics();
        QCOMPARE(maps.panes.asked, question + question);
        QCOMPARE(maps.folder.read(name), left);
        return;
    }
    QCOMPARE(maps.folder.read(name), onScreen.toUtf8());
    if (change == QLatin1String("link")) {
        // Saved through the link into the file it names, as any save is.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(maps.folder.read(other), onScreen.toUtf8());
    }
    maps.panes.asked.clear();
    maps.panes.text += QStringLiteral("And a second save.\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, QStringList());
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(name), maps.panes.text.toUtf8());
}

// Another program puts another file at the name while the question is open:
// the answer was about the file asked about, so the question is asked again,
// about the one there now, and No keeps it.
void TestSave::answerIsAboutTheFileAsked()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    maps.open(3, Viewer::AxisView);
    maps.panes.text = QStringLiteral("The notes on screen.\r\n");
    maps.folder.write(name, "Written by another program.\r\n");
    const QByteArray other = "Another program's file.\r\n";
    maps.panes.answer = true;
    maps.panes.whileAsking = [&] {
        if (maps.panes.asked.size() == 1) {
            maps.folder.write(QStringLiteral("other.txt"), other);
            moveOver(maps.folder.filePath(QStringLiteral("other.txt")), maps.folder.filePath(name));
        } else {
            maps.panes.answer = false;
        }
    };

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, QStringList(2, changedQuestion(name)));
    QCOMPARE(maps.folder.read(name), other);
    QCOMPARE(maps.panes.told, QStringList());
}

void TestSave::changeDuringTheSaveAsks_data()
{
    QTest::addColumn<bool>("inPlace");  // a second link keeps the save in place
    QTest::addColumn<bool>("replaced"); // another file put at the name, or the file written
    QTest::newRow("replacing, the file written") << false << false;
    QTest::newRow("replacing, another file put there") << false << true;
    QTest::newRow("in place, the file written") << true << false;
    QTest::newRow("in place, another file put there") << true << true;
}

// Another program writes the notes file after the save looked at it, while
// the save runs: nothing is written over its notes; the question is asked
// about them, No keeps them, and Yes then saves.
void TestSave::changeDuringTheSaveAsks()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, replaced);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString path = maps.folder.filePath(name);
    if (inPlace)
        QVERIFY(makeHardLink(path, maps.folder.filePath(QStringLiteral("link.txt"))));
    maps.open(3, Viewer::AxisView);
    const QString onScreen = QStringLiteral("The notes on screen.\r\n");
    maps.panes.text = onScreen;
    const QByteArray theirs = "Written by another program during the save.\r\n";
    maps.panes.whileBusyStarts = [&] {
        if (!maps.panes.asked.isEmpty())
            return;
        if (replaced) {
            maps.folder.write(QStringLiteral("other.txt"), theirs);
            moveOver(maps.folder.filePath(QStringLiteral("other.txt")), path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write(theirs) == theirs.size());
        }
    };

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, QStringList(changedQuestion(name)));
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(name), theirs);

    maps.panes.asked.clear();
    maps.panes.answer = true;
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.asked, QStringList(changedQuestion(name)));
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(name), onScreen.toUtf8());
}

void TestSave::cutShortSaveIsPutBack_data()
{
    QTest::addColumn<QByteArray>("old");    // the notes the save wrote over
    QTest::addColumn<QByteArray>("saving"); // what it wrote
    QTest::addColumn<QByteArray>("now");    // what the file holds next time
    QTest::addColumn<bool>("otherFile");    // another file put at the name
    QTest::addColumn<QString>("outcome");   // put back, left, or set aside

    const QByteArray old = "Old notes, line one of the ridge plan\r\nline two\r\nline three\r\n";
    const QByteArray shorter = "NEW NOTES\r\n";
    const QByteArray longer = old + "NEW NOTES typed at the end, and more of them\r\n";
    const QByteArray grown = QByteArray(longer.size() - old.size(), '\0');
    const QByteArray theirs = "Another program's notes\r\n";
    const QString putBack = QStringLiteral("put back");
    const QString left = QStringLiteral("left");
    const QString setAside = QStringLiteral("set aside");
    // What the save itself leaves when it is cut short.
    QTest::newRow("new notes followed by the old ones' tail")
        << old << shorter << shorter + old.mid(shorter.size()) << false << putBack;
    QTest::newRow("the file grown, not yet written")
        << old << longer << old + grown << false << putBack;
    QTest::newRow("the new notes cut short, over the grown file")
        << shorter << longer << longer.left(40) + QByteArray(longer.size() - 40, '\0') << false
        << putBack;
    QTest::newRow("the new notes cut short, past the old end")
        << shorter << longer << longer.left(40) << false << putBack;
    QTest::newRow("the old notes written back half way")
        << old << shorter << old.left(5) + shorter.mid(5) + old.mid(shorter.size()) << false
        << putBack;
    // What it leaves once done.
    QTest::newRow("the new notes whole") << old << shorter << shorter << false << left;
    QTest::newRow("the old notes whole") << old << shorter << old << false << left;
    // Someone's later work.
    QTest::newRow("another program's write in place since")
        << old << shorter << theirs << false << setAside;
    QTest::newRow("the new notes, cut shorter than the save ever leaves them")
        << old << shorter << shorter.left(4) << false << setAside;
    QTest::newRow("the new notes, and more typed after them")
        << old << shorter << shorter + old.mid(shorter.size()) + "typed later\r\n"
        << false << setAside;
    QTest::newRow("another file put there since") << old << shorter << theirs << true << setAside;
}

// A save that writes over the notes file in place and is cut short (a kill,
// a crash, a power cut) leaves the old notes in the program's data folder.
// When the notes are next shown and the file holds what the save left half
// way, the old ones are put back, through every link, and the pane says so.
// The old or the new notes whole are left as they are. Anything else is
// someone's later work: it is left as it is too, and the old notes go to a
// file of their own, which the pane names. Either way the kept copy goes.
void TestSave::cutShortSaveIsPutBack()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, saving);
    QFETCH(QByteArray, now);
    QFETCH(bool, otherFile);
    QFETCH(QString, outcome);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString path = maps.folder.filePath(name);
    const QString link = maps.folder.filePath(QStringLiteral("link.txt"));
    maps.folder.write(name, old);
    QVERIFY(makeHardLink(path, link));

    // The save's keeping, then what it left when it was cut short.
    const QString full = velkor::platform::fullPath(path);
    {
        const auto keeper = maps.unsaved.oldNotesKeeper(full, saving);
        velkor::os::FileIdentity identity{};
        QVERIFY(!velkor::os::fileIdentity(QFileInfo(path).filesystemFilePath(), identity).failed());
        QVERIFY(keeper->keep(identity, std::string_view(old.constData(), std::size_t(old.size()))));
    }
    if (otherFile) {
        maps.folder.write(QStringLiteral("other.txt"), now);
        moveOver(maps.folder.filePath(QStringLiteral("other.txt")), path);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(now) == now.size());
        QVERIFY(file.resize(now.size()));
    }
    const auto copies = [&](const QString& pattern) {
        return QDir(maps.keptFolder.path()).entryList({pattern}, QDir::Files);
    };
    QCOMPARE(copies(QStringLiteral("*.old")).size(), 1);

    maps.open(3, Viewer::AxisView);
    const QByteArray expected = outcome == QLatin1String("put back") ? old : now;
    QCOMPARE(maps.folder.read(name), expected);
    if (!otherFile)
        QCOMPARE(maps.folder.read(QStringLiteral("link.txt")), expected);
    QCOMPARE(maps.panes.text, QString::fromUtf8(expected));
    QCOMPARE(copies(QStringLiteral("*.old")), QStringList());
    const QStringList aside = copies(QStringLiteral("*.txt"));
    if (outcome == QLatin1String("put back")) {
        QCOMPARE(maps.panes.notice,
                 name + QStringLiteral(" was being saved when Velkor stopped; the notes it "
                                       "held before were put back."));
    } else if (outcome == QLatin1String("left")) {
        QCOMPARE(maps.panes.notice, QString());
    } else {
        QCOMPARE(aside.size(), 1);
        QVERIFY2(aside.first().startsWith(QStringLiteral("axis_bulge (old notes, ")),
                 qPrintable(aside.first()));
        QCOMPARE(maps.keptFolder.read(aside.first()), old);
        QVERIFY(onlyTheUsers(maps.keptFolder.filePath(aside.first())));
        QCOMPARE(maps.panes.notice,
                 name +
                     QStringLiteral(" was being saved when Velkor stopped, and has been "
                                    "changed since; it is left as it is, and the notes it "
                                    "held before are kept in ") +
                     QDir::toNativeSeparators(maps.keptFolder.filePath(aside.first())) + u'.');
    }
    if (outcome != QLatin1String("set aside"))
        QCOMPARE(aside, QStringList());
    QCOMPARE(maps.panes.told, QStringList());

    // Said once: the next time the notes are shown, the pane says nothing.
    maps.viewer.selectView(Viewer::AlliedView);
    maps.viewer.selectView(Viewer::AxisView);
    QCOMPARE(maps.panes.notice, QString());
    QCOMPARE(maps.folder.read(name), expected);
}

// Old notes that a failed save left kept go once a later save succeeds:
// showing the notes again never puts them back over what was saved.
void TestSave::savedNotesAreNotPutBack()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString path = maps.folder.filePath(name);
    const QByteArray old = "Old notes\r\n";
    maps.folder.write(name, old);
    {
        const auto keeper = maps.unsaved.oldNotesKeeper(velkor::platform::fullPath(path),
                                                        QByteArrayLiteral("Lost\r\n"));
        velkor::os::FileIdentity identity{};
        QVERIFY(!velkor::os::fileIdentity(QFileInfo(path).filesystemFilePath(), identity).failed());
        keeper->keep(identity, std::string_view(old.constData(), std::size_t(old.size())));
    }
    maps.open(3, Viewer::AlliedView);
    maps.viewer.selectView(Viewer::AxisView);
    QCOMPARE(maps.panes.notice, QString()); // the file holds the old notes whole
    QVERIFY(maps.unsaved.takeOldNotes(velkor::platform::fullPath(path)) == std::nullopt);
    // Kept again, as a save in place that could not put them back leaves them.
    {
        const auto keeper = maps.unsaved.oldNotesKeeper(velkor::platform::fullPath(path),
                                                        QByteArrayLiteral("Lost\r\n"));
        velkor::os::FileIdentity identity{};
        QVERIFY(!velkor::os::fileIdentity(QFileInfo(path).filesystemFilePath(), identity).failed());
        keeper->keep(identity, std::string_view(old.constData(), std::size_t(old.size())));
    }
    maps.panes.text = QStringLiteral("Saved notes\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QVERIFY(maps.unsaved.takeOldNotes(velkor::platform::fullPath(path)) == std::nullopt);
}

// A save ends the old notes that any run that has ended left for the file,
// not only its own; those of a run still going (which may be saving the file
// now) stay.
void TestSave::saveEndsOldNotesOfEndedRuns()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString full = velkor::platform::fullPath(maps.folder.filePath(name));
    maps.open(3, Viewer::AxisView);
    const auto keepIn = [&](velkor::platform::UnsavedNotesStore& run) {
        const QByteArray old = maps.folder.read(name);
        velkor::os::FileIdentity identity{};
        QVERIFY(!velkor::os::fileIdentity(QFileInfo(full).filesystemFilePath(), identity).failed());
        QVERIFY(run.oldNotesKeeper(full, "Lost\r\n")
                    ->keep(identity, std::string_view(old.constData(), std::size_t(old.size()))));
    };
    const auto copies = [&] {
        return QDir(maps.keptFolder.path()).entryList({QStringLiteral("*.old")}, QDir::Files);
    };
    velkor::platform::UnsavedNotesStore running(maps.keptFolder.path());
    keepIn(running);
    const QStringList runningCopies = copies();
    {
        velkor::platform::UnsavedNotesStore ended(maps.keptFolder.path());
        keepIn(ended);
    }
    QCOMPARE(copies().size(), 2);

    maps.panes.text = QStringLiteral("Saved notes\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(copies(), runningCopies);
}

// Where the old notes of a file to be written over in place cannot be kept
// (the data folder cannot be made), the save refuses and says why: the file
// stays as it was, the notes stay on screen.
void TestSave::oldNotesNotKeptRefusesTheSave()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    QVERIFY(makeHardLink(maps.folder.filePath(name), maps.folder.filePath(QStringLiteral("link"))));
    const QByteArray old = maps.folder.read(name);
    maps.keptFolder.write(QStringLiteral("blocked"), "a file, not a folder");
    const QString blocked = maps.keptFolder.filePath(QStringLiteral("blocked"));
    // Nor a folder of the user's in the temporary folder.
    const ScopedVariable temporary("TMPDIR", QFile::encodeName(blocked));
    const ScopedVariable tmp("TMP", QFile::encodeName(blocked));
    const ScopedVariable temp("TEMP", QFile::encodeName(blocked));
    velkor::platform::UnsavedNotesStore unsaved(blocked + QStringLiteral("/unsaved"));
    Viewer viewer(maps.panes, unsaved);
    viewer.Load();
    viewer.selectMap(3);
    viewer.selectView(Viewer::AxisView);
    const QString typed = QStringLiteral("Typed, not saved\r\n");
    maps.panes.text = typed;

    viewer.saveTactics();

    const QString refused = QStringLiteral("The notes were not saved.\n\n") + name +
                            QStringLiteral(": the notes it holds could not be kept first (");
    const QStringList said = maps.panes.told.filter(refused);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().endsWith(QStringLiteral("), so it was not written over")),
             qPrintable(said.first()));
    QCOMPARE(maps.folder.read(name), old);
    QCOMPARE(maps.folder.read(QStringLiteral("link")), old);
    QCOMPARE(maps.panes.text, typed);
    QVERIFY(viewer.hasUnsavedNotes());
}

// While the question is open, another program puts a link at the notes'
// name, to a file outside the map folder: the Yes is about the file that
// was there, so the save looks again and asks again, naming where the name
// leads now; No leaves that file alone.
void TestSave::questionAgainSaysWhereALinkLeads()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    TempFolder elsewhere;
    const QByteArray outside = "A file outside the map folder\r\n";
    elsewhere.write(QStringLiteral("target.txt"), outside);
    const QString target =
        QFileInfo(elsewhere.filePath(QStringLiteral("target.txt"))).canonicalFilePath();
    maps.open(3, Viewer::AxisView);
    maps.panes.text = QStringLiteral("The notes on screen.\r\n");
    maps.folder.write(name, "Changed by another program\r\n");
    maps.panes.answer = true;
    // The first answer is Yes; the link comes while it is open.
    bool first = true;
    maps.panes.whileAsking = [&] {
        if (!std::exchange(first, false)) {
            maps.panes.answer = false;
            return;
        }
        QVERIFY(QFile::remove(maps.folder.filePath(name)));
        QVERIFY(QFile::link(target, maps.folder.filePath(name)));
    };

    maps.viewer.saveTactics();

    // On Windows, QFile::link makes a shortcut, a file like any other, and
    // the question asked again is the first one.
    const QString again =
        QFileInfo(maps.folder.filePath(name)).isSymbolicLink()
            ? name +
                  QStringLiteral(" was changed by another program since it was shown, and now "
                                 "leads to ") +
                  target + QStringLiteral(". Overwrite ") + target +
                  QStringLiteral(" with the notes on screen?")
            : changedQuestion(name);
    QCOMPARE(maps.panes.asked, QStringList({changedQuestion(name), again}));
    QCOMPARE(elsewhere.read(QStringLiteral("target.txt")), outside);
    QCOMPARE(maps.panes.told, QStringList());
}

// The notes on screen are kept before the save writes a byte: a save killed
// while it writes loses nothing typed just before it.
void TestSave::notesKeptBeforeTheSaveWrites()
{
    ViewerOnMaps maps;
    maps.open(3, Viewer::AxisView);
    const QString typed = QStringLiteral("A line typed and saved at once\r\n");
    maps.panes.text = typed;
    QByteArray keptWhenTheSaveBegan;
    maps.panes.whileBusyStarts = [&] {
        for (const QString& copy :
             QDir(maps.keptFolder.path()).entryList({QStringLiteral("*.notes")}, QDir::Files))
            keptWhenTheSaveBegan += maps.keptFolder.read(copy);
    };

    maps.viewer.saveTactics();

    QCOMPARE(maps.panes.told, QStringList());
    // A kept copy holds the text as UTF-16.
    QByteArray utf16;
    for (const QChar ch : typed)
        utf16.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xff));
    QVERIFY(keptWhenTheSaveBegan.contains(utf16));
    QCOMPARE(maps.folder.read(QStringLiteral("axis_bulge.txt")), typed.toUtf8());
}

// A run that saved its kept notes and was killed before it let the copy go:
// the next run shows the file, which holds them, as saved, and its save asks
// nothing about that run's own write.
void TestSave::savedByARunKilledAfterIsNotAsked()
{
    MapFolder folder;
    TempFolder kept;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString typed = QStringLiteral("Typed in the run that was killed");
    {
        FakePanes panes;
        velkor::platform::UnsavedNotesStore unsaved(kept.path());
        Viewer viewer(panes, unsaved);
        viewer.Load();
        viewer.selectMap(3);
        viewer.selectView(Viewer::AxisView);
        panes.text = typed;
        QCOMPARE(viewer.keepAll(), QString());
    }
    // Its save, done; the kill came before the copy went.
    folder.write(name, typed.toUtf8() + "\r\n");

    FakePanes panes;
    velkor::platform::UnsavedNotesStore unsaved(kept.path());
    Viewer viewer(panes, unsaved);
    viewer.Load();
    viewer.selectMap(3);
    viewer.selectView(Viewer::AxisView);
    QCOMPARE(panes.text, typed + QStringLiteral("\r\n"));
    QVERIFY(!panes.unsavedMark);
    panes.text += QStringLiteral("More\r\n");
    viewer.saveTactics();
    QCOMPARE(panes.asked, QStringList());
    QCOMPARE(panes.told, QStringList());
    QCOMPARE(folder.read(name), typed.toUtf8() + "\r\nMore\r\n");
}

// A save cut short leaves its temporary file beside the notes; the next save
// of those notes removes it, and only its own old ones: not one a save
// running now may be writing, not another file's, nor anything else.
void TestSave::leftOversOfCutSavesGo()
{
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    const QString leftOver = saveTemporaryName(name, 1);
    const QStringList kept{saveTemporaryName(name, 2),
                           saveTemporaryName(QStringLiteral("axis_kursk.txt"), 3),
                           u'.' + name + QStringLiteral(".tmp"), name + QStringLiteral(".bak"),
                           // The user's own, named much like it.
                           u'.' + name + QStringLiteral(".backup01.tmp")};
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& file : kept + QStringList(leftOver)) {
        maps.folder.write(file, "left over\r\n");
        QFile old(maps.folder.filePath(file));
        QVERIFY(old.open(QIODevice::ReadWrite));
        if (file != kept.first())
            QVERIFY(old.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    }
    maps.open(3, Viewer::AxisView);
    maps.panes.text = QStringLiteral("Saved.\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QVERIFY(!maps.folder.exists(leftOver));
    for (const QString& file : kept)
        QVERIFY2(maps.folder.exists(file), qPrintable(file));
}

// Notes in a folder whose full path is just under the system's limit (4,096
// on Linux) read and save: the new file's name, longer than the notes' own,
// is made relative to the folder.
void TestSave::deepFolder_data()
{
    QTest::addColumn<bool>("link"); // the notes' name a link to a file beside it
    QTest::newRow("the file itself") << false;
    QTest::newRow("through a link") << true;
}

void TestSave::deepFolder()
{
    QFETCH(bool, link);
    if (testedSystem() != System::Posix)
        return; // Windows' own long paths are another matter
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    // The notes' full path two characters under the limit.
    const qsizetype folderSize = 4095 - 2 - 1 - name.size();
    QString deep = maps.folder.path();
    // One folder at a time: the whole path is too long for one call.
    while (deep.size() < folderSize) {
        const QString part(std::min<qsizetype>(200, folderSize - deep.size() - 1), u'd');
        QVERIFY(QDir::current().mkdir(part));
        QVERIFY(QDir::setCurrent(part));
        deep += u'/' + part;
    }
    const QString file = link ? QStringLiteral("real.txt") : name;
    {
        QFile notes(file);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        QVERIFY(notes.write("Deep notes.\r\n") > 0);
    }
    if (link)
        QVERIFY(QFile::link(file, name));
    QCOMPARE(deep.size() + 1 + name.size(), 4093);
    maps.open(3, Viewer::AxisView);
    QCOMPARE(maps.panes.text, QStringLiteral("Deep notes.\r\n"));
    maps.panes.text += QStringLiteral("Saved deep.\r\n");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("Deep notes.\r\nSaved deep.\r\n"));
    QCOMPARE(QFileInfo(name).isSymLink(), link);
    QVERIFY(QDir::setCurrent(maps.folder.path()));
}

void TestSave::refusalNamesTheCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // after "<file>: "
    QTest::newRow("a folder at the name")
        << QStringLiteral("folder") << QStringLiteral("a folder has that name");
    posixRow("a link to a file that is not there")
        << QStringLiteral("dangling") << QStringLiteral("a link to a file that is not there");
    posixRow("the map folder removed")
        << QStringLiteral("no folder") << QStringLiteral("its folder is no longer there");
}

// Notes that cannot be saved stay on screen, and the message says why.
void TestSave::refusalNamesTheCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_bulge.txt");
    maps.open(3, Viewer::AxisView);
    maps.panes.text = QStringLiteral("Typed.\r\n");
    if (kind == QLatin1String("no folder")) {
        QVERIFY(QDir(maps.folder.path()).removeRecursively());
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(maps.folder.remove(name));
        QVERIFY(QDir(maps.folder.path()).mkdir(name));
    } else {
        QVERIFY(maps.folder.remove(name));
        makeHostileFile(kind, maps.folder.filePath(name));
    }
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList(QStringLiteral("The notes were not saved.\n\n") + name +
                                          QStringLiteral(": ") + reason));
    QCOMPARE(maps.panes.text, QStringLiteral("Typed.\r\n"));
}

// After Axis, Mods > Map shows the picture, but the save still writes the
// hidden text pane to the Axis file.
void TestSave::hiddenPaneAfterShowMap()
{
    ViewerOnMaps maps;
    maps.open(2, Viewer::AxisView);
    maps.panes.text = QStringLiteral("Hidden edit\r\n");
    maps.viewer.ShowMap();
    QCOMPARE(maps.panes.calls.last(), QStringLiteral("hide stratBox"));

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(QStringLiteral("axis_bocage.txt")), QByteArray("Hidden edit\r\n"));
}

void TestSave::followsMapChange_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("target");
    QTest::newRow("axis") << 1 << QStringLiteral("axis_kursk.txt");
    QTest::newRow("allied") << 2 << QStringLiteral("allied_kursk.txt");
}

// The refresh after the map change loaded the new map's notes, and the save
// goes to the new map's file; the old map's file stays as it was.
void TestSave::followsMapChange()
{
    QFETCH(int, view);
    QFETCH(QString, target);
    ViewerOnMaps maps;
    maps.open();
    maps.viewer.selectView(static_cast<std::int16_t>(view));
    maps.viewer.selectMap(9);
    maps.panes.text += QStringLiteral("Added after the map change.");

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    const QByteArray notes = view == 1 ? axisNotes(9) : alliedNotes(9);
    QCOMPARE(maps.folder.read(target), notes + "Added after the map change.\r\n");
    QCOMPARE(maps.folder.read(QStringLiteral("axis_battleaxe.txt")), axisNotes(0));
    QCOMPARE(maps.folder.read(QStringLiteral("allied_battleaxe.txt")), alliedNotes(0));
}

void TestSave::failureKeepsOldFileAndNotes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder at the name")
        << QStringLiteral("folder") << QStringLiteral("a folder has that name");
    posixRow("immutable file") << QStringLiteral("immutable")
                               << QStringLiteral("the file is immutable");
    posixRow("append-only file") << QStringLiteral("append-only")
                                 << QStringLiteral("the file is append-only");
}

// A save that fails says so, names the file and the reason, and changes
// nothing: the old file keeps its bytes, the pane keeps the notes, and once
// the cause is gone the same notes save.
void TestSave::failureKeepsOldFileAndNotes()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_midway.txt");
    const QByteArray old = "Old notes\r\n";
    maps.folder.remove(name);
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir(maps.folder.path()).mkdir(name));
    else
        maps.folder.write(name, old);
    ImmutableFile immutable(maps.folder.filePath(name));
    if (fault != QLatin1String("folder")) {
        const QString why = immutable.set(fault == QLatin1String("append-only"));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    maps.open(11, Viewer::AxisView);
    const QString notes = QStringLiteral("New notes that must not be lost\r\n");
    maps.panes.text = notes;
    const QStringList before = maps.folder.entries();

    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told.size(), 1);
    QVERIFY2(maps.panes.told.first().contains(name + QStringLiteral(": ") + reason),
             qPrintable(maps.panes.told.first()));
    maps.panes.told.clear();
    QCOMPARE(maps.panes.text, notes);
    QCOMPARE(maps.panes.calls, QStringList());
    QCOMPARE(maps.folder.entries(), before); // no temporary file left behind
    if (fault == QLatin1String("folder"))
        QVERIFY(QFileInfo(maps.folder.filePath(name)).isDir());
    else
        QCOMPARE(maps.folder.read(name), old);

    // The cause gone, the same notes save.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir(maps.folder.path()).rmdir(name));
    immutable.clear();
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList());
    QCOMPARE(maps.folder.read(name), notes.toUtf8());
}

void TestSave::unreadableNotesAreShownWhyAndKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");   // after "<file>: " in the pane
    QTest::addColumn<QString>("refusal"); // after "<file>: " in the save's message
    const QString unread = QStringLiteral("; it could not be read, so it is not overwritten");
    QTest::newRow("too large") << QStringLiteral("large") << QStringLiteral("file too large")
                               << QStringLiteral("file too large") + unread;
    posixRow("write-only") << QStringLiteral("write-only") << QStringLiteral("permission denied")
                           << QStringLiteral("permission denied") + unread;
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("is a folder")
                              << QStringLiteral("a folder has that name");
    posixRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file")
                       << QStringLiteral("not a regular file");
    posixRow("a link to a FIFO") << QStringLiteral("fifo link")
                                 << QStringLiteral("not a regular file")
                                 << QStringLiteral("not a regular file");
    posixRow("a link to a device")
        << QStringLiteral("device link") << QStringLiteral("not a regular file")
        << QStringLiteral("not a regular file");
}

// A notes file that is there but cannot be read shows why in grey in an
// empty pane, as a missing one shows the not-found text, and a save over it
// is refused with the reason: notes nobody has seen are never overwritten,
// and whatever the name leads to stays what it was.
void TestSave::unreadableNotesAreShownWhyAndKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    ViewerOnMaps maps;
    const QString name = QStringLiteral("axis_omaha.txt");
    const QString path = maps.folder.filePath(name);
    maps.folder.remove(name);
    // Reads as another user where the tests run as root, who reads any
    // file, for the write-only file.
    AsOrdinaryUser asUser;

    if (kind == QLatin1String("large")) {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(velkor::platform::maxNotesFileSize + 1));
    } else if (kind == QLatin1String("write-only")) {
        maps.folder.write(name, "Secret notes\r\n");
        makeWriteOnly(path, maps.folder.path());
    } else {
        makeHostileFile(kind, path);
    }
    // A fixture that could not be made ends the case.
    if (QTest::currentTestFailed())
        return;
    const QStringList entries = maps.folder.entries();

    maps.open();
    if (kind == QLatin1String("write-only"))
        asUser.become();
    maps.viewer.selectMap(12);
    maps.viewer.selectView(1);
    QCOMPARE(maps.panes.placeholder, name + QStringLiteral(": ") + shown);
    QCOMPARE(maps.panes.text, QString());

    maps.panes.text += QStringLiteral("An edit.");
    maps.viewer.saveTactics();
    QCOMPARE(maps.panes.told, QStringList{QStringLiteral("The notes were not saved.\n\n") + name +
                                          QStringLiteral(": ") + refusal});
    asUser.back();

    QCOMPARE(maps.folder.entries(), entries);
    const QFileInfo after(path);
    if (kind == QLatin1String("large")) {
        QCOMPARE(after.size(), velkor::platform::maxNotesFileSize + 1);
    } else if (kind == QLatin1String("write-only")) {
        // Its owner may read it again to see that the notes are as they were.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(maps.folder.read(name), QByteArray("Secret notes\r\n"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(after.isDir());
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(!after.isSymLink() && !after.isFile() && after.exists());
    } else {
        QVERIFY(after.isSymLink());
        const QFileInfo target(after.symLinkTarget());
        QVERIFY(target.exists() && !target.isFile() && !target.isDir());
    }
}

QTEST_MAIN(TestSave)
#include "tst_save.moc"
