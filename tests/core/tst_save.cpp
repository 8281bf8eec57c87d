// Saving the notes through the viewer: the refusal in the map view, the bytes
// written in each view, and failures that leave the old file and the pane as
// they were while the program goes on.

#include "tests/support/maps.h"

#include "core/viewer.h"
#include "platform/textfile.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using velkor::core::Viewer;
using namespace velkor::testsupport;

namespace {

const QString absent = QStringLiteral("<absent>");

// Undoes `chattr +i` whatever way the test leaves, so the folder can go.
class Immutable
{
public:
    explicit Immutable(QString path) : m_path(std::move(path)) {}
    ~Immutable()
    {
        if (m_set)
            chattr(QStringLiteral("-i"));
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    // Empty when set, else why not.
    QString set()
    {
        const QString why = chattr(QStringLiteral("+i"));
        m_set = why.isEmpty();
        return why;
    }
    void clear()
    {
        if (m_set)
            chattr(QStringLiteral("-i"));
        m_set = false;
    }

private:
    QString chattr(const QString& flag) const
    {
        QProcess process;
        process.start(QStringLiteral("chattr"), {flag, m_path});
        if (!process.waitForFinished(10000))
            return QStringLiteral("chattr did not run: ") + process.errorString();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return {};
    }

    QString m_path;
    bool m_set = false;
};

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedInMapView_data();
    void refusedInMapView();
    void writes_data();
    void writes();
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
    MapFolder folder;
    folder.remove(QStringLiteral("axis_battleaxe.txt"));
    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    if (editedBefore) {
        viewer.selectView(1);
        panes.text = QStringLiteral("edited notes");
        viewer.selectView(0);
    }
    const QStringList before = folder.entries();

    viewer.saveTactics();

    // The window shows it in its plain message box (tst_mainwindow).
    QCOMPARE(panes.told, QStringList{QStringLiteral("Must have tactics open to save!")});
    QCOMPARE(folder.entries(), before);
}

void TestSave::writes_data()
{
    QTest::addColumn<QByteArray>("file"); // the notes file before; absent: none
    QTest::addColumn<QString>("edit");    // the pane's text at the save; absent: as loaded
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("missing file: the not-found text")
        << QByteArray("<absent>") << absent << QByteArray("axis_kursk.txt Not Found\r\n");
    QTest::newRow("empty pane") << QByteArray("Old notes\r\n") << QString() << QByteArray("\r\n");
    QTest::newRow("empty file") << QByteArray() << absent << QByteArray("\r\n");
    QTest::newRow("edit without a final line end")
        << QByteArray("Old notes\r\n") << QStringLiteral("Hold.\r\nFlank left.")
        << QByteArray("Hold.\r\nFlank left.\r\n");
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
    QTest::newRow("no final line end gains one")
        << QByteArray("Hold.\r\nFlank.") << absent << QByteArray("Hold.\r\nFlank.\r\n");
    QTest::newRow("UTF-8 notes unchanged") << QByteArray("Panzer vor \xe2\x80\x93 \xc3\xbc"
                                                         "ber die Br\xc3\xbc"
                                                         "cke, 5 \xe2\x82\xac\r\n")
                                           << absent
                                           << QByteArray("Panzer vor \xe2\x80\x93 \xc3\xbc"
                                                         "ber die Br\xc3\xbc"
                                                         "cke, 5 \xe2\x82\xac\r\n");
    // Windows notes: é, ü, a no-break space and the euro sign come back as
    // the same letters in UTF-8.
    QTest::newRow("Windows-1252 notes saved as UTF-8") << QByteArray("Caf\xe9 \xfc"
                                                                     "ber\xa0"
                                                                     "Br\xfc"
                                                                     "cke \x80 5\r\n")
                                                       << absent
                                                       << QByteArray("Caf\xc3\xa9 \xc3\xbc"
                                                                     "ber\xc2\xa0"
                                                                     "Br\xc3\xbc"
                                                                     "cke \xe2\x82\xac 5\r\n");
}

// Load, save, load again: the second load shows what was saved, and saving
// it again writes the very same bytes.
void TestSave::writes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, edit);
    QFETCH(QByteArray, saved);
    MapFolder folder;
    const QString name = QStringLiteral("axis_kursk.txt");
    folder.remove(name);
    if (file != "<absent>")
        folder.write(name, file);
    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    viewer.selectMap(9);
    viewer.selectView(1);
    if (edit != absent)
        panes.text = edit;

    viewer.saveTactics();
    QCOMPARE(folder.read(name), saved);

    viewer.RefreshView();
    QCOMPARE(panes.text, QString::fromUtf8(saved));
    viewer.saveTactics();
    QCOMPARE(folder.read(name), saved);
    QCOMPARE(panes.told, QStringList());
}

// After Axis, Mods > Map shows the picture, but the save still writes the
// hidden text pane to the Axis file.
void TestSave::hiddenPaneAfterShowMap()
{
    MapFolder folder;
    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    viewer.selectMap(2);
    viewer.selectView(1);
    panes.text = QStringLiteral("Hidden edit\r\n");
    viewer.ShowMap();
    QCOMPARE(panes.calls.last(), QStringLiteral("hide stratBox"));

    viewer.saveTactics();
    QCOMPARE(panes.told, QStringList());
    QCOMPARE(folder.read(QStringLiteral("axis_bocage.txt")), QByteArray("Hidden edit\r\n"));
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
    MapFolder folder;
    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    viewer.selectView(static_cast<std::int16_t>(view));
    viewer.selectMap(9);
    panes.text += QStringLiteral("Added after the map change.");

    viewer.saveTactics();
    QCOMPARE(panes.told, QStringList());
    const QByteArray notes = view == 1 ? axisNotes(9) : alliedNotes(9);
    QCOMPARE(folder.read(target), notes + "Added after the map change.\r\n");
    QCOMPARE(folder.read(QStringLiteral("axis_battleaxe.txt")), axisNotes(0));
    QCOMPARE(folder.read(QStringLiteral("allied_battleaxe.txt")), alliedNotes(0));
}

void TestSave::failureKeepsOldFileAndNotes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder at the name")
        << QStringLiteral("folder") << QStringLiteral("a folder has that name");
    QTest::newRow("immutable file")
        << QStringLiteral("immutable") << QStringLiteral("permission denied");
}

// A save that fails says so, names the file and the reason, and changes
// nothing: the old file keeps its bytes, the pane keeps the notes, and once
// the cause is gone the same notes save.
void TestSave::failureKeepsOldFileAndNotes()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    MapFolder folder;
    const QString name = QStringLiteral("axis_midway.txt");
    const QByteArray old = "Old notes\r\n";
    folder.remove(name);
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir(folder.path()).mkdir(name));
    else
        folder.write(name, old);
    Immutable immutable(folder.filePath(name));
    if (fault == QLatin1String("immutable")) {
        if (::geteuid() != 0)
            QSKIP("only root can make a file immutable");
        const QString why = immutable.set();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this file system has no immutable files: ") + why));
    }

    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    viewer.selectMap(11);
    viewer.selectView(1);
    const QString notes = QStringLiteral("New notes that must not be lost\r\n");
    panes.text = notes;
    panes.calls.clear();
    const QStringList before = folder.entries();

    viewer.saveTactics();
    QCOMPARE(panes.told.size(), 1);
    QVERIFY2(panes.told.first().contains(name + QStringLiteral(": ") + reason),
             qPrintable(panes.told.first()));
    panes.told.clear();
    QCOMPARE(panes.text, notes);
    QCOMPARE(panes.calls, QStringList());
    QCOMPARE(folder.entries(), before); // no temporary file left behind
    if (fault == QLatin1String("folder"))
        QVERIFY(QFileInfo(folder.filePath(name)).isDir());
    else
        QCOMPARE(folder.read(name), old);

    // The cause gone, the same notes save.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir(folder.path()).rmdir(name));
    else
        immutable.clear();
    viewer.saveTactics();
    QCOMPARE(panes.told, QStringList());
    QCOMPARE(folder.read(name), notes.toUtf8());
}

void TestSave::unreadableNotesAreShownWhyAndKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");   // after "<file>: " in the pane
    QTest::addColumn<QString>("refusal"); // after "<file>: " in the save's message
    const QString unread = QStringLiteral("; it could not be read, so it is not overwritten");
    QTest::newRow("too large") << QStringLiteral("large") << QStringLiteral("file too large")
                               << QStringLiteral("file too large") + unread;
    QTest::newRow("write-only") << QStringLiteral("write-only")
                                << QStringLiteral("permission denied")
                                << QStringLiteral("permission denied") + unread;
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("is a folder")
                              << QStringLiteral("a folder has that name");
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("not a regular file")
                            << QStringLiteral("not a regular file");
    QTest::newRow("a link to a FIFO")
        << QStringLiteral("link to fifo") << QStringLiteral("not a regular file")
        << QStringLiteral("not a regular file");
    QTest::newRow("a link to a device")
        << QStringLiteral("link to device") << QStringLiteral("not a regular file")
        << QStringLiteral("not a regular file");
}

// A notes file that is there but cannot be read shows why in the pane (a
// missing one shows the not-found text), and a save over it is refused with
// the reason: notes nobody has seen are never overwritten, and whatever the
// name leads to stays what it was.
void TestSave::unreadableNotesAreShownWhyAndKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    MapFolder folder;
    const QString name = QStringLiteral("axis_omaha.txt");
    const QString path = folder.filePath(name);
    folder.remove(name);
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    QFileInfo before;

    // Runs the viewer as another user for the write-only file, since root
    // reads any file.
    struct AsUser
    {
        uid_t previous = ::geteuid();
        bool changed = false;
        ~AsUser()
        {
            if (changed)
                QVERIFY(::seteuid(previous) == 0);
        }
    } asUser;

    if (kind == QLatin1String("large")) {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(velkor::platform::maxNotesFileSize + 1));
    } else if (kind == QLatin1String("write-only")) {
        folder.write(name, "Secret notes\r\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            QVERIFY(::chown(path.toLocal8Bit().constData(), nobody, 0) == 0);
            QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7755)));
        }
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(folder.path()).mkdir(name));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(path.toLocal8Bit().constData(), 0644) == 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QVERIFY(::mkfifo(elsewhere.toLocal8Bit().constData(), 0644) == 0);
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        // A device node of the test's own where it may make one, else the
        // system's null device.
        QString device = elsewhere;
        if (::mknod(elsewhere.toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            device = QStringLiteral("/dev/null");
        QVERIFY(QFile::link(device, path));
        before = QFileInfo(device);
    }
    const QStringList entries = folder.entries();

    FakePanes panes;
    Viewer viewer(panes);
    viewer.Load();
    if (kind == QLatin1String("write-only") && ::geteuid() == 0) {
        QVERIFY(::seteuid(65534) == 0);
        asUser.changed = true;
    }
    viewer.selectMap(12);
    viewer.selectView(1);
    QCOMPARE(panes.text, name + QStringLiteral(": ") + shown);

    panes.text += QStringLiteral("\r\nAn edit.");
    viewer.saveTactics();
    QCOMPARE(panes.told, QStringList{QStringLiteral("The notes were not saved.\n\n") + name +
                                     QStringLiteral(": ") + refusal});
    if (asUser.changed) {
        QVERIFY(::seteuid(asUser.previous) == 0);
        asUser.changed = false;
    }

    QCOMPARE(folder.entries(), entries);
    const QFileInfo after(path);
    if (kind == QLatin1String("large")) {
        QCOMPARE(after.size(), velkor::platform::maxNotesFileSize + 1);
    } else if (kind == QLatin1String("write-only")) {
        QCOMPARE(folder.read(name), QByteArray("Secret notes\r\n"));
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
