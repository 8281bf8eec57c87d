// Notes on Windows, through the viewer and the Windows file backend: the
// bytes read and saved in each encoding, the not-found text, the question
// before overwriting notes another program changed, and the saves that
// Windows or the program refuses, each leaving the old notes and the pane's
// text as they were; notes in a folder deeper than 260 characters, two
// Velkors on one folder, a Velkor killed while it saves, and a map folder
// that is gone while Velkor runs in it.

#include "tests/support/maps.h"
#include "tests/support/notestext.h"
#include "tests/support/system.h"

#include "core/viewer.h"
#include "platform/textfile.h"
#include "platform/unsavednotes.h"
#include "platform/userfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <cstdio>
#include <memory>

using velkor::core::Viewer;
using velkor::testsupport::changedQuestion;
using velkor::testsupport::FakePanes;
using velkor::testsupport::saveTemporaryName;
using velkor::testsupport::utf16WithMark;

namespace {

QByteArray readBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The "\\?\" form of a file in the current folder, which every file
// function of the system takes whatever the folder's depth.
std::wstring longName(const QString& name)
{
    return L"\\\\?\\" + wide(QDir::toNativeSeparators(QDir::current().absoluteFilePath(name)));
}

// Gives the file at name a second name, other.txt beside it: a save then
// writes over the file in place.
void linkOther(const QString& name)
{
    QVERIFY(CreateHardLinkW(longName(QStringLiteral("other.txt")).c_str(), longName(name).c_str(),
                            nullptr));
}

// The names of the current folder's files, hidden ones too.
QStringList files()
{
    return QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The temporary files a save leaves in the current folder when it is cut
// short before its new file takes the notes' name.
QStringList temporaries(const QString& name)
{
    return QDir().entryList({u'~' + name + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

// Notes of many lines, all of one letter: large enough that a save takes a
// while, and told apart by their first byte.
QString largeNotes(QChar letter, int lines)
{
    QString notes;
    notes.reserve(lines * 62);
    for (int i = 0; i < lines; ++i)
        notes += QString(60, letter) + QStringLiteral("\r\n");
    return notes;
}

// The two notes a Velkor that is killed while it saves takes turns saving:
// the second shorter, so that while it is written over the first, the file
// holds neither whole.
QString firstLargeNotes()
{
    return largeNotes(u'a', 60000);
}
QString secondLargeNotes()
{
    return largeNotes(u'b', 30000);
}

// Makes the file look written the given number of seconds ago.
bool backdate(const QString& file, unsigned seconds)
{
    const HANDLE handle = CreateFileW(wide(file).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= seconds * 10000000ull; // in 100 ns
    const FILETIME written{time.LowPart, time.HighPart};
    const bool set = SetFileTime(handle, nullptr, nullptr, &written);
    CloseHandle(handle);
    return set;
}

// Another Velkor on the map folder, the current folder: panes of its own,
// its unsaved and old notes kept in the folder given.
struct OtherVelkor
{
    explicit OtherVelkor(const QString& keptFolder) : store(keptFolder) {}
    FakePanes panes;
    velkor::platform::UnsavedNotesStore store;
    Viewer viewer{panes, store};

    // Started, then Kursk's Axis notes chosen from the menus.
    void showNotes()
    {
        viewer.Load();
        viewer.selectMap(9);
        viewer.selectView(Viewer::AxisView);
    }
};

} // namespace

class TestSaveWin : public QObject
{
    Q_OBJECT

private:
    // An empty folder, not the map folder (ViewerOnMaps) of the core tests:
    // each case starts with no notes file and counts the files a save
    // leaves, and the cases run one after another on the one viewer loaded
    // at the start.
    QTemporaryDir m_folder;
    // Every question gets the answer the case sets.
    FakePanes m_panes;
    velkor::testsupport::TempFolder m_kept;
    velkor::platform::UnsavedNotesStore m_unsaved{m_kept.path()};
    Viewer m_viewer{m_panes, m_unsaved};

    // Kursk's Axis notes, the file every case works on.
    static QString notes() { return QStringLiteral("axis_kursk.txt"); }
    // The notes, and other.txt where they have that second name.
    static QStringList notesFiles(bool secondLink)
    {
        QStringList names{notes()};
        if (secondLink)
            names << QStringLiteral("other.txt");
        return names;
    }
    void showNotes()
    {
        m_viewer.selectMap(9);
        m_viewer.selectView(Viewer::AxisView);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir::setCurrent(m_folder.path()));
        m_viewer.Load(); // no pictures here: the picture pane says why
    }

    // Out of the folder, which Windows removes only when no program is in it.
    void cleanupTestCase() { QVERIFY(QDir::setCurrent(QDir::tempPath())); }

    void cleanup()
    {
        // Back in the folder the cases share, whatever folder a case left.
        QVERIFY(QDir::setCurrent(m_folder.path()));
        // What a case typed is no edit to keep: the next one reads the file.
        m_panes.setStratUnmodified();
        SetFileAttributesW(reinterpret_cast<LPCWSTR>(notes().utf16()), FILE_ATTRIBUTE_NORMAL);
        QDir().rmdir(notes());
        // Every file and folder a case made.
        for (const QString& file : files())
            QFile::remove(file);
        for (const QString& folder : QDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(folder).removeRecursively();
        m_panes.calls.clear();
        m_panes.told.clear();
        m_panes.asked.clear();
        m_panes.answer = false;
    }

    void readAndSaveBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("typed"); // the typed line as the file's bytes; empty: none
        QTest::addColumn<QByteArray>("saved"); // before the typed line
        const auto both = [](const char* name, const QByteArray& bytes, const QString& shown,
                             const QByteArray& typed) {
            QTest::addRow("%s, unedited", name) << bytes << shown << QByteArray() << bytes;
            QTest::addRow("%s, a line typed", name) << bytes << shown << typed << bytes;
        };
        const QString line = QStringLiteral("Flank \u00fc \u20ac\r\n");
        both("CR LF", "Hold the ridge.\r\n\r\nFlank left.\r\n",
             QStringLiteral("Hold the ridge.\r\n\r\nFlank left.\r\n"),
             "Flank \xc3\xbc \xe2\x82\xac\r\n");
        both("clean UTF-8", "Caf\xc3\xa9 \xe2\x82\xac 5\r\n",
             QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), "Flank \xc3\xbc \xe2\x82\xac\r\n");
        both("UTF-8 with a stray byte", "Caf\xc3\xa9 \xff 5\r\n",
             QStringLiteral("Caf\u00c3\u00a9 \u00ff 5\r\n"), "Flank \xfc \x80\r\n");
        both("Windows-1252", "Caf\xe9 \x80 5 \x81\x8d\x8f\x90\x9d\r\n",
             QStringLiteral("Caf\u00e9 \u20ac 5 \u0081\u008d\u008f\u0090\u009d\r\n"),
             "Flank \xfc \x80\r\n");
        both("UTF-16 LE with its mark",
             utf16WithMark(QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), false),
             QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), utf16WithMark(line, false).sliced(2));
        both("UTF-16 BE with its mark",
             utf16WithMark(QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), true),
             QStringLiteral("Caf\u00e9 \u20ac 5\r\n"), utf16WithMark(line, true).sliced(2));
        // Unedited notes stay as they are, without a final line end too.
        QTest::newRow("no final line end, unedited")
            << QByteArray("Hold.") << QStringLiteral("Hold.") << QByteArray()
            << QByteArray("Hold.");
        QTest::newRow("UTF-16 without a final line end, unedited")
            << utf16WithMark(QStringLiteral("Hold."), false) << QStringLiteral("Hold.")
            << QByteArray() << utf16WithMark(QStringLiteral("Hold."), false);
    }

    // Notes are saved in the encoding they were read in: unedited byte for
    // byte, a typed line in the file's encoding; a second save asks nothing.
    void readAndSaveBack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, saved);
        writeBytes(notes(), bytes);
        showNotes();
        QCOMPARE(m_panes.text, shown);
        if (!typed.isEmpty())
            m_panes.text += QStringLiteral("Flank \u00fc \u20ac\r\n");
        m_viewer.saveTactics();
        QVERIFY2(m_panes.told.isEmpty(), qPrintable(m_panes.told.join(QLatin1Char('\n'))));
        QCOMPARE(readBytes(notes()), saved + typed);
        m_viewer.saveTactics();
        QCOMPARE(readBytes(notes()), saved + typed);
        QCOMPARE(m_panes.asked, QStringList());
    }

    // A character the file's encoding cannot hold is refused, saying which.
    void unencodableCharacterRefused()
    {
        const QByteArray old = "Caf\xe9 \x80 5\r\n";
        writeBytes(notes(), old);
        showNotes();
        m_panes.text += QStringLiteral("\u03b1 wins\r\n");
        m_viewer.saveTactics();
        QCOMPARE(m_panes.told,
                 QStringList{QStringLiteral("The notes were not saved.\n\n") + notes() +
                             QStringLiteral(": the file is in Windows-1252, which cannot hold the "
                                            "character \"\u03b1\" (U+03B1)")});
        QCOMPARE(readBytes(notes()), old);
    }

    void readLimit_data()
    {
        QTest::addColumn<int>("size"); // of the text on screen, with its line end
        QTest::addColumn<bool>("saved");
        QTest::newRow("exactly the read limit") << int(velkor::platform::maxNotesFileSize) << true;
        QTest::newRow("a byte over the read limit")
            << int(velkor::platform::maxNotesFileSize + 1) << false;
    }

    // Notes are saved only as large as they can be read back: over that,
    // the save says why and leaves the file and the notes as they were.
    void readLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, saved);
        const QByteArray old = "Old notes\r\n";
        writeBytes(notes(), old);
        showNotes();
        const QString text = QString(size - 2, u'x') + QStringLiteral("\r\n");
        m_panes.text = text;
        m_viewer.saveTactics();
        QVERIFY(m_panes.text == text);
        if (saved) {
            QVERIFY2(m_panes.told.isEmpty(), qPrintable(m_panes.told.join(QLatin1Char('\n'))));
            QCOMPARE(readBytes(notes()).size(), qsizetype(size));
            showNotes();
            QVERIFY(m_panes.text == text);
            return;
        }
        QCOMPARE(m_panes.told,
                 QStringList{QStringLiteral("The notes were not saved.\n\n") + notes() +
                             QStringLiteral(": the notes would be 4194305 bytes, over the "
                                            "4194304 bytes (4 MiB) that Velkor reads; shorten "
                                            "them to save")});
        QCOMPARE(readBytes(notes()), old);
    }

    void changedOnDiskAsks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("yes");
        QTest::newRow("another editor appended a line: No")
            << QStringLiteral("append") << true << false;
        QTest::newRow("another editor appended a line: Yes")
            << QStringLiteral("append") << true << true;
        QTest::newRow("replaced by a copy with the same bytes: No")
            << QStringLiteral("copy") << true << false;
        QTest::newRow("not found when shown, then created: No")
            << QStringLiteral("create") << true << false;
        QTest::newRow("not found when shown, then created: Yes")
            << QStringLiteral("create") << true << true;
        QTest::newRow("written again with the same bytes")
            << QStringLiteral("same") << false << false;
        QTest::newRow("not found when shown, still missing")
            << QStringLiteral("none") << false << false;
    }

    // A save never overwrites what another program changed since the notes
    // were shown: it asks, and No keeps the file as it was left and the
    // notes on screen; Yes saves, and the next save asks nothing.
    void changedOnDiskAsks()
    {
        QFETCH(QString, change);
        QFETCH(bool, asks);
        QFETCH(bool, yes);
        const QByteArray old = "Hold the crossroads.\r\n";
        const bool missing = change == QLatin1String("create") || change == QLatin1String("none");
        if (!missing)
            writeBytes(notes(), old);
        showNotes();
        const QString onScreen = QStringLiteral("The notes on screen.\r\n");
        m_panes.text = onScreen;
        m_panes.answer = yes;

        const QByteArray meanwhile = "Written by another program.\r\n";
        if (change == QLatin1String("append")) {
            QFile file(notes());
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(meanwhile), meanwhile.size());
        } else if (change == QLatin1String("copy")) {
            writeBytes(QStringLiteral("other.txt"), old);
            QVERIFY(MoveFileExW(L"other.txt", reinterpret_cast<LPCWSTR>(notes().utf16()),
                                MOVEFILE_REPLACE_EXISTING));
        } else if (change == QLatin1String("create")) {
            writeBytes(notes(), meanwhile);
        } else if (change == QLatin1String("same")) {
            writeBytes(notes(), old);
        }
        const QByteArray left = readBytes(notes());

        m_viewer.saveTactics();
        QCOMPARE(m_panes.asked, asks ? QStringList{changedQuestion(notes())} : QStringList());
        QVERIFY2(m_panes.told.isEmpty(), qPrintable(m_panes.told.join(QLatin1Char('\n'))));
        QCOMPARE(m_panes.text, onScreen);
        if (asks && !yes) {
            QCOMPARE(readBytes(notes()), left);
            QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 1);
            return;
        }
        QCOMPARE(readBytes(notes()), onScreen.toUtf8());
        m_panes.asked.clear();
        m_viewer.saveTactics();
        QCOMPARE(m_panes.asked, QStringList());
        QCOMPARE(readBytes(notes()), onScreen.toUtf8());
    }

    void missingNotes()
    {
        showNotes();
        QCOMPARE(m_panes.placeholder, QStringLiteral("axis_kursk.txt Not Found"));
        QCOMPARE(m_panes.text, QString());
        m_panes.text += QStringLiteral("Typed.");
        m_viewer.saveTactics();
        QCOMPARE(readBytes(notes()), QByteArray("Typed.\r\n"));
    }

    // Notes another program holds open without sharing cannot be read: the
    // pane says why in grey in an empty pane, and none of its words are
    // notes, to be typed into, kept and saved.
    void notesInUseSayWhyInGrey()
    {
        writeBytes(notes(), "Old notes\r\n");
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--hold"), QDir::current().absoluteFilePath(notes())});
        QVERIFY(holder.waitForStarted(20000));
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readAll().trimmed(), QByteArray("holding"));
        showNotes();
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(m_panes.placeholder, QStringLiteral("axis_kursk.txt: in use by another program"));
        QCOMPARE(m_panes.text, QString());
    }

    void saveFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only attribute")
            << QStringLiteral("read-only") << QStringLiteral("the file is read-only");
        QTest::newRow("a folder at the name")
            << QStringLiteral("folder") << QStringLiteral("a folder has that name");
        QTest::newRow("held open without sharing by another program")
            << QStringLiteral("held")
            << QStringLiteral("in use by another program; it could not be read, so it is "
                              "not overwritten");
    }

    void saveFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QByteArray old = "Old notes\r\n";
        QProcess holder;
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(notes()));
        else
            writeBytes(notes(), old);
        // The notes view, whatever case ran before.
        showNotes();
        if (fault == QLatin1String("read-only")) {
            QVERIFY(SetFileAttributesW(reinterpret_cast<LPCWSTR>(notes().utf16()),
                                       FILE_ATTRIBUTE_READONLY));
        } else if (fault == QLatin1String("held")) {
            // This test program again, holding the file open with no sharing
            // until its input closes.
            holder.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--hold"), QDir::current().absoluteFilePath(notes())});
            QVERIFY(holder.waitForStarted(20000));
            QVERIFY(holder.waitForReadyRead(20000));
            QCOMPARE(holder.readAll().trimmed(), QByteArray("holding"));
        }
        m_panes.text = QStringLiteral("New notes that must not be lost\r\n");

        m_viewer.saveTactics();

        QCOMPARE(m_panes.told, QStringList{QStringLiteral("The notes were not saved.\n\n") +
                                           notes() + QStringLiteral(": ") + reason});
        QCOMPARE(m_panes.text, QStringLiteral("New notes that must not be lost\r\n"));
        if (fault == QLatin1String("held")) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(20000));
        }
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(notes()).isDir());
        else
            QCOMPARE(readBytes(notes()), old);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(),
                 fault == QLatin1String("folder") ? 0 : 1);
    }

    void deepFolder_data()
    {
        QTest::addColumn<bool>("secondLink");
        QTest::newRow("replaced") << false;
        QTest::newRow("written in place, with a second hard link") << true;
    }

    // Notes in a map folder whose path is longer than 260 characters read
    // and save byte for byte, both ways, and leave no new file behind.
    void deepFolder()
    {
        QFETCH(bool, secondLink);
        QString deep = m_folder.path();
        for (const QChar part : {u'a', u'b', u'c'})
            deep += u'/' + QString(100, part);
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(QDir::setCurrent(deep));
        QVERIFY(QDir::current().absoluteFilePath(notes()).size() > 300);
        const QByteArray old = "Deep notes, caf\xc3\xa9.\r\n";
        writeBytes(notes(), old);
        if (secondLink)
            linkOther(notes());
        const QStringList before = files();

        showNotes();
        QCOMPARE(m_panes.text, QStringLiteral("Deep notes, caf\u00e9.\r\n"));
        m_panes.text += QStringLiteral("Saved deep, \u20ac 5.\r\n");
        m_viewer.saveTactics();

        QVERIFY2(m_panes.told.isEmpty(), qPrintable(m_panes.told.join(QLatin1Char('\n'))));
        const QByteArray saved = old + "Saved deep, \xe2\x82\xac 5.\r\n";
        QCOMPARE(readBytes(notes()), saved);
        if (secondLink)
            QCOMPARE(readBytes(QStringLiteral("other.txt")), saved);
        QCOMPARE(files(), before);
        showNotes();
        QCOMPARE(m_panes.text, QString::fromUtf8(saved));
    }

    void twoVelkors_data()
    {
        QTest::addColumn<QString>("by");   // who writes the notes meanwhile
        QTest::addColumn<QString>("when"); // in the second Velkor's save
        QTest::addColumn<bool>("secondLink");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("yes"); // the last answer
        for (const bool secondLink : {false, true}) {
            const char* way = secondLink ? "in place" : "replaced";
            const auto row = [&](const char* by, const char* when, int questions, bool yes) {
                QTest::addRow("%s, %s, %s: %s", by, when, way, yes ? "Yes" : "No")
                    << QString::fromLatin1(by) << QString::fromLatin1(when) << secondLink
                    << questions << yes;
            };
            row("the first Velkor", "before its look", 1, false);
            row("the first Velkor", "before its look", 1, true);
            row("the first Velkor", "between its look and its write", 1, false);
            row("the first Velkor", "between its look and its write", 1, true);
            row("the first Velkor", "while it asks", 2, false);
            row("another editor", "between its look and its write", 1, false);
            row("another editor", "while it asks", 2, false);
        }
    }

    // Two Velkors on one map folder show the same notes, and each saves its
    // own. The second one's save, once the notes changed under it, asks
    // before it overwrites them, whenever the change came: before it looked
    // at the file, between its look and its write (the save then finds the
    // file is not what it looked at, writes nothing and looks again), or
    // while its question was open (a Yes was about the notes it asked about,
    // so it asks again about the new ones). No keeps what the other wrote.
    // An editor replaces the file, or writes into it through its second name.
    void twoVelkors()
    {
        QFETCH(QString, by);
        QFETCH(QString, when);
        QFETCH(bool, secondLink);
        QFETCH(int, questions);
        QFETCH(bool, yes);
        writeBytes(notes(), "Hold the crossroads.\r\n");
        if (secondLink)
            linkOther(notes());
        velkor::testsupport::TempFolder kept;
        OtherVelkor second(kept.path());
        showNotes();
        second.showNotes();
        QCOMPARE(second.panes.text, QStringLiteral("Hold the crossroads.\r\n"));

        // The first Velkor saves its notes, or an editor writes the file.
        int changes = 0;
        QByteArray lastChange;
        const auto change = [&] {
            ++changes;
            if (by == QLatin1String("another editor")) {
                lastChange = "The editor's notes, " + QByteArray::number(changes) + ".\r\n";
                if (secondLink) {
                    {
                        QFile file(QStringLiteral("other.txt"));
                        QVERIFY(file.open(QIODevice::Append));
                        QCOMPARE(file.write(lastChange), lastChange.size());
                    }
                    lastChange = readBytes(notes());
                } else {
                    writeBytes(QStringLiteral("editor.txt"), lastChange);
                    QVERIFY(MoveFileExW(L"editor.txt", wide(notes()).c_str(),
                                        MOVEFILE_REPLACE_EXISTING));
                }
                return;
            }
            m_panes.text = QStringLiteral("The first Velkor's notes, %1.\r\n").arg(changes);
            m_viewer.saveTactics();
            QCOMPARE(m_panes.told, QStringList());
            lastChange = m_panes.text.toUtf8();
        };
        // Before its look, or before it asks once the other changed them.
        if (when == QLatin1String("between its look and its write"))
            second.panes.whileBusyStarts = [&] {
                if (changes == 0)
                    change();
            };
        else
            change();
        second.panes.answer = yes;
        if (when == QLatin1String("while it asks")) {
            // Yes to the first question, about what was there then.
            second.panes.answer = true;
            second.panes.whileAsking = [&] {
                if (second.panes.asked.size() == 1)
                    change();
                else
                    second.panes.answer = yes;
            };
        }
        const QString onScreen = QStringLiteral("The second Velkor's notes.\r\n");
        second.panes.text = onScreen;

        second.viewer.saveTactics();

        QCOMPARE(second.panes.asked, QStringList(questions, changedQuestion(notes())));
        QCOMPARE(second.panes.told, QStringList());
        QCOMPARE(second.panes.text, onScreen);
        const QByteArray expected = yes ? onScreen.toUtf8() : lastChange;
        QCOMPARE(readBytes(notes()), expected);
        if (secondLink)
            QCOMPARE(readBytes(QStringLiteral("other.txt")), expected);
        QCOMPARE(temporaries(notes()), QStringList());
    }

    void killedWhileSaving_data()
    {
        QTest::addColumn<bool>("secondLink");
        QTest::newRow("replaced: killed while its new file is written") << false;
        QTest::newRow("in place: killed while it writes over the notes") << true;
    }

    // Velkor killed while it saves large notes (TerminateProcess, as the
    // Task Manager ends it): the next Velkor shows one of the two notes
    // whole, and its next save takes away the new file a killed save left
    // once that is a minute old.
    void killedWhileSaving()
    {
        QFETCH(bool, secondLink);
        const QString first = firstLargeNotes();
        const QString second = secondLargeNotes();
        writeBytes(notes(), first.toUtf8());
        if (secondLink)
            linkOther(notes());
        velkor::testsupport::TempFolder kept;
        QProcess saving;
        saving.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--save-until-killed"), kept.path()});
        QVERIFY(saving.waitForStarted(20000));
        // Once it has saved both notes, it is killed as a save begins to
        // write: as its new file appears beside the notes, or as the notes
        // begin to change.
        QByteArray said;
        while (!said.contains("saved 1")) {
            QVERIFY2(saving.waitForReadyRead(20000), said.constData());
            said += saving.readAll();
        }
        if (secondLink) {
            QTRY_VERIFY_WITH_TIMEOUT(readBytes(notes()).startsWith('a'), 20000);
        } else {
            const HANDLE changes = FindFirstChangeNotificationW(
                wide(QDir::currentPath()).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
            QVERIFY(changes != INVALID_HANDLE_VALUE);
            while (temporaries(notes()).isEmpty()) {
                if (WaitForSingleObject(changes, 20000) != WAIT_OBJECT_0 ||
                    !FindNextChangeNotification(changes))
                    break;
            }
            FindCloseChangeNotification(changes);
            QVERIFY(!temporaries(notes()).isEmpty());
        }
        saving.kill();
        QVERIFY(saving.waitForFinished(20000));

        OtherVelkor next(kept.path());
        next.showNotes();
        QVERIFY2(next.panes.text == first || next.panes.text == second,
                 qPrintable(next.panes.text.left(80)));
        // The file holds one of the two whole; what is shown may be the
        // notes the killed save was writing, kept before it began.
        const QString onDisk = QString::fromUtf8(readBytes(notes()));
        QVERIFY2(onDisk == first || onDisk == second, qPrintable(onDisk.left(80)));
        if (secondLink)
            QCOMPARE(readBytes(QStringLiteral("other.txt")), readBytes(notes()));
        // What a killed save left beside the notes, a minute old and more.
        const QStringList left = temporaries(notes());
        for (const QString& file : left)
            QVERIFY(backdate(file, 61));
        next.panes.text += QStringLiteral("Saved after the kill.\r\n");
        next.viewer.saveTactics();
        QCOMPARE(next.panes.told, QStringList());
        QCOMPARE(readBytes(notes()), next.panes.text.toUtf8());
        QCOMPARE(files(), notesFiles(secondLink));
    }

    void cutShortSavePutBack_data()
    {
        QTest::addColumn<bool>("secondLink");
        QTest::addColumn<bool>("laterWrite"); // another program wrote the notes since
        QTest::newRow("put back by a new file") << false << false;
        QTest::newRow("put back in place, with a second hard link") << true << false;
        QTest::newRow("written by another program since: left, the old notes set aside")
            << false << true;
    }

    // A Velkor killed while it wrote over the notes leaves them half new, and
    // their old bytes kept in its data folder: the next Velkor that shows
    // them puts the old notes back, says so, and keeps nothing of them.
    void cutShortSavePutBack()
    {
        QFETCH(bool, secondLink);
        QFETCH(bool, laterWrite);
        const QByteArray old = "Old notes.\r\nHold the ridge.\r\n";
        const QByteArray newer = QByteArray(40, 'n') + "\r\n" + QByteArray(40, 'm') + "\r\n";
        writeBytes(notes(), old);
        if (secondLink)
            linkOther(notes());
        velkor::testsupport::TempFolder kept;
        QProcess saving;
        saving.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--keep-old"), kept.path(), QString::fromLatin1(newer.toHex())});
        QVERIFY(saving.waitForStarted(20000));
        QVERIFY(saving.waitForReadyRead(20000));
        QCOMPARE(saving.readAll().trimmed(), QByteArray("kept"));
        // Its write over the notes, stopped half way.
        {
            QFile file(notes());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(newer.left(50)), qint64(50));
        }
        saving.kill();
        QVERIFY(saving.waitForFinished(20000));
        QVERIFY(readBytes(notes()) != old);
        if (laterWrite) {
            // Notepad writes in place too.
            const QByteArray theirs = "Written in Notepad since.\r\n";
            {
                QFile file(notes());
                QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
                QCOMPARE(file.write(theirs), qint64(theirs.size()));
            }
            OtherVelkor next(kept.path());
            next.showNotes();
            QCOMPARE(next.panes.text, QString::fromUtf8(theirs));
            QCOMPARE(readBytes(notes()), theirs);
            const QStringList aside =
                QDir(kept.path()).entryList({QStringLiteral("axis_kursk (old notes, *).txt")});
            QCOMPARE(aside.size(), 1);
            QCOMPARE(readBytes(kept.filePath(aside.first())), old);
            QCOMPARE(next.panes.notice,
                     notes() +
                         QStringLiteral(" was being saved when Velkor stopped, and has been "
                                        "changed since; it is left as it is, and the notes "
                                        "it held before are kept in ") +
                         QDir::toNativeSeparators(kept.filePath(aside.first())) + u'.');
            return;
        }

        OtherVelkor next(kept.path());
        next.showNotes();
        QCOMPARE(next.panes.notice, notes() + QStringLiteral(" was being saved when Velkor "
                                                             "stopped; the notes it held "
                                                             "before were put back."));
        QCOMPARE(next.panes.text, QString::fromUtf8(old));
        QCOMPARE(readBytes(notes()), old);
        if (secondLink)
            QCOMPARE(readBytes(QStringLiteral("other.txt")), old);
        QCOMPARE(files(), notesFiles(secondLink));
        // Nothing of them is kept any longer: the next show puts nothing back.
        OtherVelkor later(kept.path());
        later.showNotes();
        QCOMPARE(later.panes.notice, QString());
        QCOMPARE(later.panes.text, QString::fromUtf8(old));
    }

    // Where the old notes of notes written over in place (a second hard
    // link) cannot be kept, the save refuses and says why: the notes stay
    // as they were, and on screen.
    void oldNotesNotKeptRefusesTheSave()
    {
        const QByteArray old = "Old notes\r\n";
        writeBytes(notes(), old);
        linkOther(notes());
        velkor::testsupport::TempFolder kept;
        kept.write(QStringLiteral("blocked"), "a file, not a folder");
        // Nor a folder of the user's in the temporary folder.
        const QByteArray blocked = QFile::encodeName(kept.filePath(QStringLiteral("blocked")));
        const velkor::testsupport::ScopedVariable tmp("TMP", blocked);
        const velkor::testsupport::ScopedVariable temp("TEMP", blocked);
        OtherVelkor other(kept.filePath(QStringLiteral("blocked")) + QStringLiteral("/unsaved"));
        other.showNotes();
        other.panes.text = QStringLiteral("Typed, not saved\r\n");
        other.viewer.saveTactics();
        const QStringList said =
            other.panes.told.filter(notes() + QStringLiteral(": the notes it holds could not be "
                                                             "kept first ("));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().endsWith(QStringLiteral("), so it was not written over")),
                 qPrintable(said.first()));
        QCOMPARE(readBytes(notes()), old);
        QCOMPARE(readBytes(QStringLiteral("other.txt")), old);
        QCOMPARE(other.panes.text, QStringLiteral("Typed, not saved\r\n"));
    }

    // The map folder reached by another spelling of its name finds the notes
    // typed there: Windows takes both names for the one folder.
    void otherSpellingFindsTheNotes()
    {
        writeBytes(notes(), "Old notes\r\n");
        velkor::testsupport::TempFolder kept;
        const QString typed = QStringLiteral("Typed in one spelling.\r\n");
        {
            OtherVelkor first(kept.path());
            first.showNotes();
            first.panes.text = typed;
            first.viewer.notesEdited();
            QCOMPARE(first.viewer.keepAll(), QString());
        }
        QVERIFY(QDir::setCurrent(m_folder.path().toUpper()));
        OtherVelkor second(kept.path());
        second.showNotes();
        QCOMPARE(second.panes.text, typed);
        QVERIFY(second.panes.unsavedMark);
    }

    // A save removes the new files earlier saves of the notes left, and
    // only those: a file of the user's own named much like one, as old,
    // stays.
    void onlyVelkorsLeftOversGo()
    {
        writeBytes(notes(), "Old notes\r\n");
        const QString own = saveTemporaryName(notes(), 7);
        const QString users = u'~' + notes() + QStringLiteral(".12345.tmp");
        for (const QString& file : {own, users}) {
            writeBytes(file, "left over\r\n");
            QVERIFY(backdate(file, 120));
        }
        showNotes();
        m_panes.text = QStringLiteral("Saved.\r\n");
        m_viewer.saveTactics();
        QCOMPARE(m_panes.told, QStringList());
        QVERIFY(!QFile::exists(own));
        QVERIFY(QFile::exists(users));
    }

    // The map folder Velkor runs in goes away while it runs (Windows lets no
    // program remove a running program's current folder, but the folder
    // that holds it can be moved): a save says the folder is no longer
    // there and keeps the notes on screen; once the folder is back, the
    // same save writes them.
    void folderGone()
    {
        const QString holder = m_folder.path() + QStringLiteral("/holder");
        QVERIFY(QDir().mkpath(holder + QStringLiteral("/maps")));
        QVERIFY(QDir::setCurrent(holder + QStringLiteral("/maps")));
        writeBytes(notes(), "Old notes\r\n");
        showNotes();
        m_panes.text = QStringLiteral("Typed before the folder went.\r\n");
        const QString moved = m_folder.path() + QStringLiteral("/moved");
        QVERIFY(MoveFileW(wide(QDir::toNativeSeparators(holder)).c_str(),
                          wide(QDir::toNativeSeparators(moved)).c_str()));

        m_viewer.saveTactics();

        QCOMPARE(m_panes.told,
                 QStringList{QStringLiteral("The notes were not saved.\n\n") + notes() +
                             QStringLiteral(": its folder is no longer there")});
        QCOMPARE(m_panes.text, QStringLiteral("Typed before the folder went.\r\n"));
        QCOMPARE(QDir(moved + QStringLiteral("/maps")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{notes()});
        QVERIFY(MoveFileW(wide(QDir::toNativeSeparators(moved)).c_str(),
                          wide(QDir::toNativeSeparators(holder)).c_str()));
        m_panes.told.clear();
        m_viewer.saveTactics();
        QCOMPARE(m_panes.told, QStringList());
        QCOMPARE(readBytes(notes()), QByteArray("Typed before the folder went.\r\n"));
    }
};

// Velkor saving Kursk's Axis notes in the current folder, the two large
// notes in turn, saying "saved N" after each, until it is killed (or a
// minute has gone).
int saveUntilKilled(const QString& keptFolder)
{
    OtherVelkor velkor(keptFolder);
    velkor.showNotes();
    velkor.panes.answer = true;
    const QString notes[] = {firstLargeNotes(), secondLargeNotes()};
    // Ends by itself after a minute, should the test that kills it be gone.
    QElapsedTimer running;
    running.start();
    for (int i = 0; running.elapsed() < 60000; ++i) {
        velkor.panes.text = notes[i % 2];
        velkor.viewer.saveTactics();
        if (!velkor.panes.told.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(velkor.panes.told.join(u'\n')));
            return 3;
        }
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
    return 4;
}

// What a save of Kursk's Axis notes in the current folder does before it
// writes over them in place: their old bytes kept in keptFolder, flushed,
// for the new notes given. Says "kept", then waits until standard input
// ends, or it is killed.
int keepOldNotes(const QString& keptFolder, const QByteArray& newBytes)
{
    const QString name = QStringLiteral("axis_kursk.txt");
    velkor::platform::UnsavedNotesStore store(keptFolder);
    const QByteArray old = readBytes(name);
    const velkor::os::FileIdentity identity = velkor::platform::userFileIdentity(name);
    const std::unique_ptr<velkor::os::OldBytesKeeper> keeper =
        store.oldNotesKeeper(velkor::platform::fullPath(name), newBytes);
    if (!keeper->keep(identity, std::string_view(old.constData(), std::size_t(old.size()))))
        return 2;
    std::puts("kept");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

// With --hold FILE: opens the file with no sharing, says so, and keeps it
// open until standard input ends. With --save-until-killed or --keep-old,
// the Velkors the tests kill. Otherwise the tests.
int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--hold") {
        const HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 2;
        std::fputs("holding\n", stdout);
        std::fflush(stdout);
        char buffer[16];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        CloseHandle(file);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--save-until-killed")
        return saveUntilKilled(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--keep-old")
        return keepOldNotes(QString::fromLocal8Bit(argv[2]), QByteArray::fromHex(argv[3]));
    TestSaveWin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save_win.moc"
