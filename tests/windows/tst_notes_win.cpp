// Notes on Windows, through the viewer and the Windows file backend: the
// bytes read and saved, the not-found text, and the saves that Windows
// refuses, each leaving the old notes and the pane's text as they were.

#include "core/panes.h"
#include "core/viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <cstdio>

using velkor::core::Viewer;

namespace {

// Records what the viewer does with the text pane and what it tells.
class NotesPanes : public velkor::core::Panes
{
public:
    // setStratText stores here and stratText reads from here, so a case can assign it directly to
    // stand for typing in the pane.
    QString text;
    // Every message the viewer tells, in order; cleanup empties it between cases, while the pane's
    // text carries over.
    QStringList told;

    void setMapPicture(const QImage&) override {}
    void setMapPictureProblem(const QString&) override {}
    void showMapbox() override {}
    void showStratBox() override {}
    void hideStratBox() override {}
    void setStratText(const QString& newText) override { text = newText; }
    QString stratText() const override { return text; }
    void tell(const QString& message) override { told << message; }
};

// Returns a marker rather than empty bytes when the file cannot be opened, so a failed comparison
// shows why.
QByteArray readBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opened without QIODevice::Text, so the bytes land exactly as given, CR LF included.
void writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestNotesWin : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    NotesPanes m_panes;
    // Declared after m_panes, so the recorder already exists when the viewer is built with it.
    Viewer m_viewer{m_panes};

    // Kursk's Axis notes, the file every case works on.
    static QString notes() { return QStringLiteral("axis_kursk.txt"); }
    // Every case expects this choice to read axis_kursk.txt, as the not-found text in missingNotes
    // confirms.
    void showNotes()
    {
        m_viewer.selectMap(9);
        m_viewer.selectView(Viewer::AxisView);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // notes() is a relative name, so each file the cases touch lands in the temporary folder.
        QVERIFY(QDir::setCurrent(m_folder.path()));
        m_viewer.Load(); // no pictures here: the picture pane says why
    }

    void cleanup()
    {
        // The read-only attribute would make QFile::remove fail. Both removals are tried because
        // the name may be a file or a folder, and the one that does not apply does nothing.
        SetFileAttributesW(reinterpret_cast<LPCWSTR>(notes().utf16()), FILE_ATTRIBUTE_NORMAL);
        QDir().rmdir(notes());
        QFile::remove(notes());
        m_panes.told.clear();
    }

    void readAndSaveBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("CR LF") << QByteArray("Hold the ridge.\r\n\r\nFlank left.\r\n")
                               << QStringLiteral("Hold the ridge.\r\n\r\nFlank left.\r\n")
                               << QByteArray("Hold the ridge.\r\n\r\nFlank left.\r\n");
        // Bytes E9 and 80 show as é and €, and the save writes them as UTF-8: C3 A9 and E2 82 AC.
        QTest::newRow("Windows-1252")
            << QByteArray("Caf\xe9 \x80 5\r\n") << QStringLiteral("Caf\u00e9 \u20ac 5\r\n")
            << QByteArray("Caf\xc3\xa9 \xe2\x82\xac 5\r\n");
        QTest::newRow("no final line end gains CR LF")
            << QByteArray("Hold.") << QStringLiteral("Hold.") << QByteArray("Hold.\r\n");
    }

    void readAndSaveBack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QByteArray, saved);
        writeBytes(notes(), bytes);
        showNotes();
        QCOMPARE(m_panes.text, shown);
        m_viewer.saveTactics();
        // On failure, prints what the viewer told.
        QVERIFY2(m_panes.told.isEmpty(), qPrintable(m_panes.told.join(QLatin1Char('\n'))));
        QCOMPARE(readBytes(notes()), saved);
    }

    void missingNotes()
    {
        showNotes();
        QCOMPARE(m_panes.text, QStringLiteral("axis_kursk.txt Not Found"));
        m_panes.text += QStringLiteral("\r\nTyped.");
        m_viewer.saveTactics();
        // The save appends CR LF after "Typed.", as it does for a text with no final line end.
        QCOMPARE(readBytes(notes()), QByteArray("axis_kursk.txt Not Found\r\nTyped.\r\n"));
    }

    void saveFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only attribute")
            << QStringLiteral("read-only") << QStringLiteral("permission denied");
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
        // Declared outside the branch so the holding process lives on past the save, until it is
        // told to end further down.
        QProcess holder;
        // No notes are shown in the folder case; the pane text set below is all that is saved.
        if (fault == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(notes()));
        } else {
            writeBytes(notes(), old);
            showNotes();
        }
        if (fault == QLatin1String("read-only")) {
            QVERIFY(SetFileAttributesW(reinterpret_cast<LPCWSTR>(notes().utf16()),
                                       FILE_ATTRIBUTE_READONLY));
        } else if (fault == QLatin1String("held")) {
            // This test program again, holding the file open with no sharing
            // until its input closes.
            holder.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--hold"), QDir::current().absoluteFilePath(notes())});
            QVERIFY(holder.waitForStarted(20000));
            // Waits for the "holding" line, so the lock is in place before the save.
            QVERIFY(holder.waitForReadyRead(20000));
            QCOMPARE(holder.readAll().trimmed(), QByteArray("holding"));
        }
        // Set after showNotes, standing for edits typed over the old notes.
        m_panes.text = QStringLiteral("New notes that must not be lost\r\n");

        m_viewer.saveTactics();

        QCOMPARE(m_panes.told, QStringList{QStringLiteral("The notes were not saved.\n\n") +
                                           notes() + QStringLiteral(": ") + reason});
        QCOMPARE(m_panes.text, QStringLiteral("New notes that must not be lost\r\n"));
        if (fault == QLatin1String("held")) {
            // Closing the holder's input ends its read loop and releases the file; until then
            // readBytes could not open it.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(20000));
        }
        if (fault == QLatin1String("folder"))
            QVERIFY(QFileInfo(notes()).isDir());
        else
            QCOMPARE(readBytes(notes()), old);
        // Exactly one file remains, hidden files counted, so the failed save leaves nothing else
        // behind; the folder case has none.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(),
                 fault == QLatin1String("folder") ? 0 : 1);
    }
};

// With --hold FILE: opens the file with no sharing, says so, and keeps it
// open until standard input ends. Otherwise the tests.
int main(int argc, char** argv)
{
    // Checked before QCoreApplication exists, so the holding copy runs no tests.
    if (argc == 3 && QByteArray(argv[1]) == "--hold") {
        // Share mode 0: any other open of the file fails while this handle lives.
        const HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Exits without printing "holding", so the waiting test fails.
        if (file == INVALID_HANDLE_VALUE)
            return 2;
        std::fputs("holding\n", stdout);
        std::fflush(stdout);
        char buffer[16];
        // Reads until end of input, which comes when the test closes its write channel.
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        CloseHandle(file);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestNotesWin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notes_win.moc"
