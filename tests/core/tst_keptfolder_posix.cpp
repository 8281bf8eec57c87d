// The folder unsaved notes are kept in, on POSIX: private whatever the file
// mode mask, never through a link, only the user's own; kept notes named by
// the folder's exact bytes; a keep that fails for a limit on file sizes
// leaves the last good copy.

#include "tests/support/maps.h"
#include "tests/support/system.h"

#include "core/viewer.h"
#include "platform/os/process.h"
#include "platform/unsavednotes.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using velkor::core::Viewer;
using velkor::platform::UnsavedNotes;
using velkor::platform::UnsavedNotesStore;
using namespace velkor::testsupport;

namespace {

const QString typed = QStringLiteral("Hold the bridge.\r\nFlank at dawn.");

// One run on the current folder, bulge's Axis notes shown.
struct Run
{
    explicit Run(const QString& kept) : unsaved(kept)
    {
        viewer.Load();
        viewer.selectMap(3);
        viewer.selectView(Viewer::AxisView);
    }
    QString type(const QString& text)
    {
        panes.text = text;
        viewer.notesEdited();
        return viewer.keepAll();
    }

    FakePanes panes;
    UnsavedNotesStore unsaved;
    Viewer viewer{panes, unsaved};
};

QStringList copiesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.notes")}, QDir::Files);
}

// Makes the folder named by bytes in the current one and enters it.
void enter(const QByteArray& name)
{
    QVERIFY(::mkdir(name.constData(), 0700) == 0 || errno == EEXIST);
    QVERIFY(::chdir(name.constData()) == 0);
}

// Notes typed in the folder reached by path from the current one, kept in
// kept; the current folder is the same again after.
void typeIn(const QList<QByteArray>& path, const QString& kept, const QString& text)
{
    const QString start = QDir::currentPath();
    for (const QByteArray& name : path)
        enter(name);
    {
        Run run(kept);
        QCOMPARE(run.type(text), QString());
    }
    QVERIFY(QDir::setCurrent(start));
}

QString shownIn(const QList<QByteArray>& path, const QString& kept)
{
    const QString start = QDir::currentPath();
    for (const QByteArray& name : path)
        enter(name);
    QString shown;
    {
        Run run(kept);
        shown = run.panes.text;
    }
    QDir::setCurrent(start);
    return shown;
}

} // namespace

class TestKeptFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velkor::os::prepareProcess(); }
    void failedKeepLeavesTheLastGoodCopy();
    void namedByExactBytes_data();
    void namedByExactBytes();
    void privateUnderAnyMask();
    void linkNotFollowed();
    void anotherUsersFolderIsSaid();
    void largeOrLinkedCopyNotRead_data();
    void largeOrLinkedCopyNotRead();
    void relativeDataHomeIgnored();
    void goneFolderNotesStayReachable();
};

// Under a limit on file sizes the new copy cannot be written whole: the last
// good one stays, the player is told once why, closing says the notes are
// not kept, and the next keep once space is back keeps them.
void TestKeptFolder::failedKeepLeavesTheLastGoodCopy()
{
    MapFolder folder;
    TempFolder kept;
    Run run(kept.path());
    QCOMPARE(run.type(typed), QString());
    const QStringList copies = copiesIn(kept.path());
    QCOMPARE(copies.size(), 1);
    const QByteArray good = kept.read(copies.first());

    const QString large = typed + QString(20000, u'x');
    std::optional<FileSizeLimit> limit(std::in_place, 4096);
    const QString reason = run.type(large);
    QVERIFY2(reason.contains(QStringLiteral("file too large for the file system")),
             qPrintable(reason));
    QCOMPARE(kept.read(copies.first()), good);
    run.panes.text += QStringLiteral(" more");
    run.viewer.keepShownNotes();
    QVERIFY(!run.unsaved.finish().isEmpty());
    QTRY_VERIFY2(run.panes.notice.contains(reason), qPrintable(run.panes.notice));
    QCOMPARE(run.panes.notice.count(reason), 1);
    QCOMPARE(run.panes.told, QStringList());
    QCOMPARE(copiesIn(kept.path()), copies);
    QCOMPARE(QDir(kept.path()).entryList({QStringLiteral("*.tmp")}), QStringList());

    run.viewer.selectMap(9);
    QVERIFY(!run.unsaved.finish().isEmpty());
    limit.reset();
    // Another file's keep tries them again.
    run.panes.text = QStringLiteral("Kursk.");
    run.viewer.keepShownNotes();
    QTRY_VERIFY(kept.read(copies.first()) != good);
    QCOMPARE(run.unsaved.finish(), QString());
}

// Folders whose names differ only in bytes that are no UTF-8, or that are
// deeper than any fixed limit on paths, keep their notes apart.
void TestKeptFolder::namedByExactBytes_data()
{
    QTest::addColumn<QList<QByteArray>>("one");
    QTest::addColumn<QList<QByteArray>>("other");
    QTest::newRow("bytes that are no UTF-8")
        << QList<QByteArray>{"caf\xe9"} << QList<QByteArray>{"caf\xe8"};
    QList<QByteArray> deep(24, QByteArray(200, 'd'));
    QTest::newRow("deeper than 4096 bytes")
        << (deep + QList<QByteArray>{"one"}) << (deep + QList<QByteArray>{"two"});
}

void TestKeptFolder::namedByExactBytes()
{
    QFETCH(QList<QByteArray>, one);
    QFETCH(QList<QByteArray>, other);
    MapFolder folder;
    TempFolder kept;
    const QList<QByteArray> up{".."};
    // Each holds the maps.
    for (const QList<QByteArray>& path : {one, other}) {
        const QString start = QDir::currentPath();
        for (const QByteArray& name : path)
            enter(name);
        for (const QString& file : QDir(start).entryList(QDir::Files))
            QVERIFY(QFile::copy(start + u'/' + file, file));
        QVERIFY(QDir::setCurrent(start));
    }
    typeIn(one, kept.path(), QStringLiteral("Notes of one."));
    typeIn(other, kept.path(), QStringLiteral("Notes of the other."));
    QCOMPARE(copiesIn(kept.path()).size(), 2);
    QCOMPARE(shownIn(one, kept.path()), QStringLiteral("Notes of one."));
    QCOMPARE(shownIn(other, kept.path()), QStringLiteral("Notes of the other."));
    // Deep folders go from the inside out, by names relative to each.
    for (const QList<QByteArray>& path : {one, other}) {
        for (const QByteArray& name : path.mid(0, path.size() - 1))
            enter(name);
        QVERIFY(::chdir(path.last().constData()) == 0);
        for (const QString& file : QDir(QStringLiteral(".")).entryList(QDir::Files))
            QVERIFY(QFile::remove(file));
        QVERIFY(::chdir("..") == 0);
        QVERIFY(::rmdir(path.last().constData()) == 0);
        for (qsizetype depth = path.size() - 1; depth > 0; --depth) {
            QVERIFY(::chdir("..") == 0);
            ::rmdir(path.at(depth - 1).constData());
        }
        QVERIFY(QDir::setCurrent(folder.path()));
    }
}

// Under umask 000 the folders made for the notes, also those above them,
// and each copy are the user's alone; a folder of the user's that others may
// write is closed to them.
void TestKeptFolder::privateUnderAnyMask()
{
    MapFolder folder;
    TempFolder kept;
    const QString data = kept.filePath(QStringLiteral("local/share/velkor"));
    OpenModeMask open;
    {
        Run run(data + QStringLiteral("/unsaved"));
        QCOMPARE(run.type(typed), QString());
    }
    for (const QString& made :
         {QStringLiteral("local"), QStringLiteral("local/share"),
          QStringLiteral("local/share/velkor"), QStringLiteral("local/share/velkor/unsaved")})
        QCOMPARE(permissionsOf(kept.filePath(made)), 0700);
    const QStringList copies = copiesIn(data + QStringLiteral("/unsaved"));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(permissionsOf(data + QStringLiteral("/unsaved/") + copies.first()), 0600);

    QVERIFY(QFile::setPermissions(data + QStringLiteral("/unsaved"), QFile::Permissions(0x7777)));
    Run again(data + QStringLiteral("/unsaved"));
    QCOMPARE(again.type(typed + u'!'), QString());
    QCOMPARE(permissionsOf(data + QStringLiteral("/unsaved")), 0700);
}

// A link where the folder should be is neither followed nor changed: the
// player is told, and the notes kept in a folder of the user's own.
void TestKeptFolder::linkNotFollowed()
{
    MapFolder folder;
    TempFolder kept;
    TempFolder shared;
    TempFolder temporary;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    QVERIFY(QFile::link(shared.path(), kept.filePath(QStringLiteral("unsaved"))));
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    {
        Run run(kept.filePath(QStringLiteral("unsaved")));
        QCOMPARE(run.type(typed), QString());
        QTRY_VERIFY2(run.panes.notice.contains(QStringLiteral("a link")),
                     qPrintable(run.panes.notice));
    }
    qputenv("TMPDIR", previous);
    QCOMPARE(permissionsOf(shared.path()), 01777);
    QCOMPARE(shared.entries(), QStringList());
    QCOMPARE(temporary.entries().size(), 1);
}

// A folder left by a run as root (under sudo) is not the user's: they are
// told whose it is and how to make it theirs, and the notes are kept in a
// folder of their own meanwhile. A copy of root's is not shown.
void TestKeptFolder::anotherUsersFolderIsSaid()
{
    MapFolder folder;
    TempFolder kept;
    TempFolder temporary;
    for (const QString& open : {kept.path(), folder.path(), temporary.path()})
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 01777) == 0);
    const QString unsaved = kept.filePath(QStringLiteral("unsaved"));
    {
        // Root's run, with a copy of its own.
        Run root(unsaved);
        QCOMPARE(root.type(QStringLiteral("Root's notes.")), QString());
    }
    QVERIFY(::chmod(QFile::encodeName(unsaved).constData(), 0755) == 0);
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    {
        AsOrdinaryUser user;
        user.become();
        Run run(unsaved);
        QCOMPARE(run.panes.text, QString::fromLatin1(axisNotes(3)));
        QCOMPARE(run.type(typed), QString());
        QTRY_VERIFY(run.panes.notice.contains(temporary.path()));
        const QString told = run.panes.notice;
        QVERIFY2(told.contains(QStringLiteral("belongs to root")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("sudo chown -R nobody")), qPrintable(told));
        QVERIFY2(told.contains(temporary.path()), qPrintable(told));
    }
    qputenv("TMPDIR", previous);
    QCOMPARE(copiesIn(unsaved).size(), 1);
}

// A kept copy far larger than notes can be, or a link to a device that never
// ends, is not read: the player is told, and the file's notes show.
void TestKeptFolder::largeOrLinkedCopyNotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("1 GB copy") << QStringLiteral("large") << QStringLiteral("larger than");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << QStringLiteral("a link");
}

void TestKeptFolder::largeOrLinkedCopyNotRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    MapFolder folder;
    TempFolder kept;
    {
        Run ended(kept.path());
        QCOMPARE(ended.type(typed), QString());
    }
    const QString copy = kept.filePath(copiesIn(kept.path()).first());
    QVERIFY(QFile::remove(copy));
    if (kind == QStringLiteral("large")) {
        QFile large(copy);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(qint64{1} << 30));
    } else {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), copy));
    }
    Run run(kept.path());
    QCOMPARE(run.panes.text, QString::fromLatin1(axisNotes(3)));
    QTRY_VERIFY2(run.panes.notice.contains(reason), qPrintable(run.panes.notice));
    QCOMPARE(run.panes.told, QStringList());
    QVERIFY(QFileInfo::exists(copy) || QFileInfo(copy).isSymLink());
}

// A data folder named relative to wherever the program runs is ignored.
void TestKeptFolder::relativeDataHomeIgnored()
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "relative/share");
    const QString data = velkor::platform::programDataFolder();
    qputenv("XDG_DATA_HOME", previous);
    QVERIFY2(QDir::isAbsolutePath(data), qPrintable(data));
    QCOMPARE(data, QDir::homePath() + QStringLiteral("/.local/share/io.github.velkor"));
}

// Notes kept of a folder that is no longer there stay kept, and the next
// run says where they are, in a file any editor opens. (A program's current
// folder can go only on POSIX.)
void TestKeptFolder::goneFolderNotesStayReachable()
{
    TempFolder kept;
    TempFolder top;
    const QString gone = top.filePath(QStringLiteral("maps"));
    {
        MapFolder folder;
        QVERIFY(QDir().rename(folder.path(), gone));
        QVERIFY(QDir::setCurrent(gone));
        Run first(kept.path());
        // Notes shown once it is gone are kept under its full name too.
        QVERIFY(QDir(gone).removeRecursively());
        first.viewer.selectMap(9);
        QCOMPARE(first.type(typed), QString());
        QVERIFY(QDir().rename(top.path(), folder.path())); // for it to go
    }
    MapFolder other;
    Run second(kept.path());
    QCOMPARE(second.panes.text, QString::fromLatin1(axisNotes(3)));
    QTRY_VERIFY(!second.panes.notice.isEmpty());
    const QString told = second.panes.notice;
    QCOMPARE(second.panes.told, QStringList());
    QVERIFY2(told.contains(QDir::toNativeSeparators(gone + QStringLiteral("/axis_kursk.txt"))),
             qPrintable(told));
    const QStringList text = QDir(kept.path()).entryList({QStringLiteral("*.txt")});
    QCOMPARE(text.size(), 1);
    QVERIFY(told.contains(QDir::toNativeSeparators(kept.filePath(text.first()))));
    QCOMPARE(kept.read(text.first()), typed.toUtf8());
    QCOMPARE(copiesIn(kept.path()).size(), 1);
}

QTEST_MAIN(TestKeptFolder)
#include "tst_keptfolder_posix.moc"
