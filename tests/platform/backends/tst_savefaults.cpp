// Saves that fail on a real file system, each run by the helper in its own
// process: as an ordinary user, on a full disk, with writes, the cut or the
// flush to disk failing, over the process's file size limit, and cut off by
// a request to end. Each must raise an error that names the file and the
// reason and leave the old file byte for byte as it was, with no temporary
// file left beside it; where a save in place cannot put the old bytes back,
// the message says exactly what the file holds instead.

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"
#include "tests/support/system.h"

#include "platform/error.h"
#include "platform/unsavednotes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using velkor::testsupport::ordinaryGroup;
using velkor::testsupport::ordinaryUser;
using velkor::testsupport::runProcess;
using velkor::testsupport::RunResult;

namespace {

const QByteArray oldNotes = "Old notes\r\nkept whatever happens\r\n";

// More than the 64 KiB disk and than the shim's write budget.
QByteArray newNotes()
{
    QByteArray text;
    while (text.size() < 200 * 1024)
        text += "New notes that do not fit.\r\n";
    return text;
}

// Notes that a save in place writes over: longer than the new text that is
// cut short, with every line told apart.
QByteArray longOldNotes()
{
    QByteArray text;
    for (int line = 1; text.size() < 3000; ++line)
        text += "Old notes, line " + QByteArray::number(line) + " of the ridge plan\r\n";
    return text.left(3000);
}

QByteArray shortNewNotes()
{
    QByteArray text;
    for (int line = 1; text.size() < 1000; ++line)
        text += "New line " + QByteArray::number(line) + "\r\n";
    return text.left(1000);
}

// The AddressSanitizer runtime this build uses, if any: a preloaded library
// must come after it.
QString sanitizerRuntime()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression asan(QStringLiteral(R"((/\S*libasan\.so[.\d]*)\s*$)"));
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const auto match = asan.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The environment that preloads the failing-disk shim.
QProcessEnvironment withShim()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = sanitizerRuntime();
    const QString shim = QStringLiteral(VELKOR_FAILSHIM);
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       runtime.isEmpty() ? shim : runtime + QLatin1Char(':') + shim);
    return environment;
}

bool setOwner(const QString& path, uid_t user, gid_t group)
{
    return ::chown(QFile::encodeName(path).constData(), user, group) == 0;
}

bool hardLink(const QString& path, const QString& link)
{
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestSaveFaults : public QObject, private velkor::testsupport::ScratchFolder
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void asOrdinaryUser_data();
    void asOrdinaryUser();
    void fullDisk_data();
    void fullDisk();
    void failingDisk_data();
    void failingDisk();
    void interruptedSave_data();
    void interruptedSave();
    void killedInPlaceSaveLeavesTheOldNotes();
    void closedStandardError();
    void replacedNameFlushedToDisk();
    void inPlaceWritesOnlyTheFileItChecked_data();
    void inPlaceWritesOnlyTheFileItChecked();
    void writeAtTheRenameIsNotReplaced();
    void writeWhileOldNotesAreKeptIsNotOverwritten();
    void noDeviceIsOpened_data();
    void noDeviceIsOpened();

private:
    velkor::testsupport::ProgramCopy m_helper{QStringLiteral(VELKOR_FILEHELPER)};
};

void TestSaveFaults::init()
{
    makeScratch();
    QVERIFY(m_helper.isValid());
}

void TestSaveFaults::cleanup()
{
    // A folder left without write permission could not be removed.
    setMode(path(QStringLiteral("notes")), 0755);
    m_dir.reset();
}

void TestSaveFaults::asOrdinaryUser_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // empty: the save goes through
    QTest::newRow("read-only file")
        << QStringLiteral("read-only file") << QStringLiteral("permission denied");
    // No new file can be made beside it, but the file itself may be
    // written: the save writes in place.
    QTest::newRow("folder not writable, file writable")
        << QStringLiteral("folder not writable") << QString();
}

void TestSaveFaults::asOrdinaryUser()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString folder = path(QStringLiteral("notes"));
    QVERIFY(QDir().mkdir(folder));
    const QString name = folder + QStringLiteral("/axis_x.txt");
    writeFile(QStringLiteral("notes/axis_x.txt"), oldNotes);
    QVERIFY(setMode(m_dir->path(), 0755));
    if (fault == QLatin1String("read-only file")) {
        QVERIFY(setMode(name, 0444));
        QVERIFY(setMode(folder, 0755));
        if (::geteuid() == 0) {
            QVERIFY(setOwner(folder, ordinaryUser, ordinaryGroup));
            QVERIFY(setOwner(name, ordinaryUser, ordinaryGroup));
        }
    } else {
        QVERIFY(setMode(name, 0666));
        QVERIFY(setMode(folder, 0555));
    }
    const QStringList before = entries(folder);

    const RunResult result =
        m_helper.runAsOrdinaryUser({QStringLiteral("write"), name}, newNotes());

    QVERIFY2(result.finished, result.err.constData());
    QCOMPARE(entries(folder), before);
    if (reason.isEmpty()) {
        QVERIFY2(result.exitCode == 0, result.out.constData());
        QCOMPARE(readFile(QStringLiteral("notes/axis_x.txt")), newNotes());
        return;
    }
    QVERIFY2(result.exitCode == 2, result.out.constData());
    const QString message = QString::fromUtf8(result.out);
    QVERIFY2(message.endsWith(name + QStringLiteral(": ") + reason), qPrintable(message));
    QCOMPARE(readFile(QStringLiteral("notes/axis_x.txt")), oldNotes);
}

void TestSaveFaults::fullDisk_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("replaced by a new file") << false;
    // A second hard link makes the save write in place; the space is
    // reserved first, so the old notes stay whole.
    QTest::newRow("written in place") << true;
}

// A 64 KiB file system of our own, filled up, then a save of 200 KiB. The
// mount lives in a private mount namespace, so nothing is left mounted.
void TestSaveFaults::fullDisk()
{
    QFETCH(bool, linked);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare is not installed");
    const QString disk = path(QStringLiteral("disk"));
    QVERIFY(QDir().mkdir(disk));
    writeFile(QStringLiteral("new.txt"), newNotes());

    // Everything that must see the small disk runs inside the namespace; the
    // results go to files beside it.
    const QString script = QStringLiteral(R"(
        set -e
        mount -t tmpfs -o size=64k velkortest "$1/disk"
        printf 'Old notes\r\nkept whatever happens\r\n' > "$1/disk/axis_x.txt"
        if [ -n "$3" ]; then ln "$1/disk/axis_x.txt" "$1/disk/link"; fi
        head -c 1048576 /dev/zero > "$1/disk/fill" 2>/dev/null || true
        ls -A "$1/disk" > "$1/before"
        set +e
        "$2" write "$1/disk/axis_x.txt" < "$1/new.txt" > "$1/out"
        echo $? > "$1/status"
        cat "$1/disk/axis_x.txt" > "$1/after"
        ls -A "$1/disk" > "$1/listing"
    )");
    const QStringList shell = {QStringLiteral("sh"),
                               QStringLiteral("-c"),
                               script,
                               QStringLiteral("sh"),
                               m_dir->path(),
                               m_helper.path(),
                               linked ? QStringLiteral("linked") : QString()};
    QStringList tried;
    bool ran = false;
    // As root a private mount namespace is enough; as anyone else, or where
    // root may not mount, a user namespace makes us root inside it.
    const QList<QStringList> ways = {{QStringLiteral("-m")}, {QStringLiteral("-Urm")}};
    for (const QStringList& way : ways) {
        if (way.first() == QLatin1String("-m") && ::geteuid() != 0)
            continue;
        const RunResult result = runProcess(unshare, way + shell);
        if (result.finished && result.exitCode == 0) {
            ran = true;
            break;
        }
        tried << QStringLiteral("unshare %1: %2")
                     .arg(way.first(), QString::fromLocal8Bit(result.err).trimmed());
    }
    if (!ran)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small file system here (") +
                         tried.join(QStringLiteral("; ")) + QStringLiteral(")")));

    QCOMPARE(readFile(QStringLiteral("status")).trimmed(), QByteArray("2"));
    const QString name = disk + QStringLiteral("/axis_x.txt");
    const QString message = QString::fromUtf8(readFile(QStringLiteral("out")));
    QVERIFY2(message.startsWith(
                 QStringLiteral("error %1: ").arg(int(velkor::platform::Error::DiskFull))),
             qPrintable(message));
    QVERIFY2(message.endsWith(name + QStringLiteral(": disk full")), qPrintable(message));
    QCOMPARE(readFile(QStringLiteral("after")), oldNotes);
    QCOMPARE(readFile(QStringLiteral("listing")), readFile(QStringLiteral("before")));
}

void TestSaveFaults::failingDisk_data()
{
    QTest::addColumn<QStringList>("faults"); // the shim's settings
    QTest::addColumn<bool>("inPlace");       // a second hard link makes the save write in place
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason"); // all the message says after "<file>: "
    QTest::addColumn<QByteArray>("after");
    const int diskFull = velkor::platform::Error::DiskFull;
    const int ioError = velkor::platform::Error::DeviceIoError;
    const QString asTheyWere = QStringLiteral("; the notes on disk are as they were");
    const QString notPutBack =
        QStringLiteral("; the file could not be put back as it was and now holds ");
    const QByteArray old = longOldNotes();
    const QByteArray shortNew = shortNewNotes();

    QTest::newRow("no room at all")
        << QStringList{QStringLiteral("VELKOR_FAIL_WRITE_AFTER=0")} << false << oldNotes
        << newNotes() << diskFull << QStringLiteral("disk full") << oldNotes;
    QTest::newRow("short write, then no room")
        << QStringList{QStringLiteral("VELKOR_FAIL_WRITE_AFTER=1000")} << false << oldNotes
        << newNotes() << diskFull << QStringLiteral("disk full") << oldNotes;
    QTest::newRow("flush to disk fails")
        << QStringList{QStringLiteral("VELKOR_FAIL_SYNC=1")} << false << oldNotes << newNotes()
        << ioError << QStringLiteral("input/output error") << oldNotes;
    // Without its signal ignored, the helper would be killed mid-write,
    // leaving the temporary file behind.
    QTest::newRow("over the file size limit")
        << QStringList{QStringLiteral("VELKOR_FILE_SIZE_LIMIT=65536")} << false << oldNotes
        << newNotes() << diskFull << QStringLiteral("file too large for the file system")
        << oldNotes;

    // In place, the space is reserved first: the limit stops the save before
    // any byte changes.
    QTest::newRow("in place, over the file size limit")
        << QStringList{QStringLiteral("VELKOR_FILE_SIZE_LIMIT=65536")} << true << old << newNotes()
        << diskFull << QStringLiteral("file too large for the file system") << old;
    // The shorter new text is written over the start of the old; the cut
    // that would end it there fails.
    QTest::newRow("in place, the cut fails")
        << QStringList{QStringLiteral("VELKOR_FAIL_TRUNCATE=1")} << true << old << shortNew
        << ioError << QStringLiteral("input/output error") + asTheyWere << old;
    QTest::newRow("in place, the cut fails, and again on the way back")
        << QStringList{QStringLiteral("VELKOR_FAIL_TRUNCATE=2")} << true << old << newNotes()
        << ioError
        << QStringLiteral("input/output error") + notPutBack +
               QStringLiteral("the old notes, then the new notes from byte 3001 on")
        << old + newNotes().mid(3000);
    QTest::newRow("in place, the cut fails, then the way back stops half-way")
        << QStringList{QStringLiteral("VELKOR_FAIL_TRUNCATE=1"),
                       QStringLiteral("VELKOR_FAIL_WRITE_AFTER=1500")}
        << true << old << shortNew << ioError
        << QStringLiteral("input/output error") + notPutBack +
               QStringLiteral("the first 500 bytes of the old notes, then bytes 501 to 1000 of "
                              "the new notes, then the old notes from byte 1001 on")
        << old.left(500) + shortNew.mid(500) + old.mid(1000);
    QTest::newRow("in place, the write fails half-way")
        << QStringList{QStringLiteral("VELKOR_FAIL_WRITE_AFTER=1000"),
                       QStringLiteral("VELKOR_FAIL_WRITES=1")}
        << true << old << newNotes() << diskFull << QStringLiteral("disk full") + asTheyWere << old;
    QTest::newRow("in place, the write fails half-way, and so does the way back")
        << QStringList{QStringLiteral("VELKOR_FAIL_WRITE_AFTER=1000")} << true << old << newNotes()
        << diskFull
        << QStringLiteral("disk full") + notPutBack +
               QStringLiteral(
                   "the first 1000 bytes of the new notes, then the old notes from byte 1001 on")
        << newNotes().left(1000) + old.mid(1000);
    QTest::newRow("in place, the flush fails")
        << QStringList{QStringLiteral("VELKOR_FAIL_SYNC=1")} << true << old << newNotes() << ioError
        << QStringLiteral("input/output error") + asTheyWere << old;
    QTest::newRow("in place, the flush fails, and again on the way back")
        << QStringList{QStringLiteral("VELKOR_FAIL_SYNC=2")} << true << old << newNotes() << ioError
        << QStringLiteral("input/output error; the old notes were written back, but the disk "
                          "did not confirm that they are stored")
        << old;
}

// The shim makes the kernel's answers fail as a dying or full disk would.
void TestSaveFaults::failingDisk()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, inPlace);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, saved);
    QFETCH(int, number);
    QFETCH(QString, reason);
    QFETCH(QByteArray, after);
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), old);
    if (inPlace)
        QVERIFY(hardLink(name, path(QStringLiteral("link"))));
    const QStringList before = entries(m_dir->path());

    QProcessEnvironment environment = withShim();
    for (const QString& fault : faults)
        environment.insert(fault.section(QLatin1Char('='), 0, 0),
                           fault.section(QLatin1Char('='), 1));
    const RunResult result = m_helper.run({QStringLiteral("write"), name}, saved, environment);

    QVERIFY2(result.finished, result.err.constData());
    QVERIFY2(result.exitCode == 2, QByteArray(result.out + result.err).constData());
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("error %1: ").arg(number) + name + QStringLiteral(": ") + reason);
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), after);
    if (inPlace)
        QCOMPARE(readFile(QStringLiteral("link")), after);
    QCOMPARE(entries(m_dir->path()), before);

    // With the shim loaded but told nothing, the same save goes through.
    for (const QString& fault : faults)
        environment.remove(fault.section(QLatin1Char('='), 0, 0));
    const RunResult healthy =
        m_helper.run({QStringLiteral("write"), name}, "Saved\r\n", environment);
    QVERIFY2(healthy.finished && healthy.exitCode == 0,
             QByteArray(healthy.out + healthy.err).constData());
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), QByteArray("Saved\r\n"));
    if (inPlace)
        QCOMPARE(readFile(QStringLiteral("link")), QByteArray("Saved\r\n"));
}

void TestSaveFaults::interruptedSave_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inPlace"); // a second link keeps the save in place
    QTest::newRow("in place, ended by kill") << int(SIGTERM) << true;
    QTest::newRow("in place, Ctrl+C in the terminal") << int(SIGINT) << true;
    QTest::newRow("in place, the terminal closed") << int(SIGHUP) << true;
    QTest::newRow("replacing, ended by kill") << int(SIGTERM) << false;
    QTest::newRow("replacing, Ctrl+C in the terminal") << int(SIGINT) << false;
    QTest::newRow("replacing, the terminal closed") << int(SIGHUP) << false;
}

// A request to end that comes between two writes of a save: the file holds
// all of the old notes or all of the new ones, never the new ones followed by
// the old ones' tail; a new file written beside it is not left behind; and
// the request still ends the helper.
void TestSaveFaults::interruptedSave()
{
    QFETCH(int, signal);
    QFETCH(bool, inPlace);
    const QByteArray old = longOldNotes();
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), old);
    if (inPlace)
        QVERIFY(hardLink(name, path(QStringLiteral("link"))));
    const QStringList before = entries(m_dir->path());

    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_RAISE_AFTER"), QStringLiteral("1000"));
    environment.insert(QStringLiteral("VELKOR_RAISE_SIGNAL"), QString::number(signal));
    const RunResult result = m_helper.run({QStringLiteral("write"), name}, newNotes(), environment);

    QVERIFY2(!result.finished, QByteArray(result.out + result.err).constData());
    QCOMPARE(result.exitCode, signal);
    const QByteArray after = readFile(QStringLiteral("axis_x.txt"));
    QVERIFY2(after == old || after == newNotes(),
             qPrintable(QStringLiteral("%1 bytes, starting \"%2\", ending \"%3\"")
                            .arg(after.size())
                            .arg(QString::fromLatin1(after.left(20).toPercentEncoding()),
                                 QString::fromLatin1(after.right(20).toPercentEncoding()))));
    if (inPlace)
        QCOMPARE(readFile(QStringLiteral("link")), after);
    QCOMPARE(entries(m_dir->path()), before);
}

// A save in place killed half-way, where no request to end can wait for it:
// the file holds the new notes followed by the old ones' tail, and the old
// notes, kept and flushed before the first byte changed, are in the
// program's data folder for the next run to put back.
void TestSaveFaults::killedInPlaceSaveLeavesTheOldNotes()
{
    const QByteArray old = longOldNotes();
    writeFile(QStringLiteral("axis_x.txt"), old);
    const QString name = QFileInfo(path(QStringLiteral("axis_x.txt"))).canonicalFilePath();
    QVERIFY(hardLink(name, path(QStringLiteral("link"))));
    velkor::testsupport::TempFolder kept;
    QVERIFY(kept.isValid());

    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_KEPT_FOLDER"), kept.path());
    environment.insert(QStringLiteral("VELKOR_RAISE_AFTER"), QStringLiteral("500"));
    environment.insert(QStringLiteral("VELKOR_RAISE_SIGNAL"), QString::number(SIGKILL));
    environment.insert(QStringLiteral("VELKOR_RAISE_ONLY"), name);
    const RunResult result =
        m_helper.run({QStringLiteral("keep"), name}, shortNewNotes(), environment);

    QVERIFY2(!result.finished, QByteArray(result.out + result.err).constData());
    QCOMPARE(result.exitCode, SIGKILL);
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), shortNewNotes().left(500) + old.mid(500));
    velkor::platform::UnsavedNotesStore nextRun(kept.path());
    const std::optional<velkor::platform::OldNotes> left = nextRun.takeOldNotes(name);
    QVERIFY(left.has_value());
    QCOMPARE(left->bytes, old);
    QCOMPARE(left->newBytes, shortNewNotes());
}

// A warning printed into a pipe nobody reads any more, as when the terminal
// that started the program is gone: the program goes on.
void TestSaveFaults::closedStandardError()
{
    QProcess helper;
    helper.setProgram(m_helper.path());
    helper.setArguments({QStringLiteral("warn"), QStringLiteral("A warning nobody reads")});
    helper.setChildProcessModifier([] {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(71);
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    });
    helper.start();
    QVERIFY2(helper.waitForFinished(20000), qPrintable(helper.errorString()));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray("done"));
}

// No failure shows this step: once the new file has the name, the folder
// that holds the name is flushed to disk, or a power cut could bring the old
// notes back.
void TestSaveFaults::replacedNameFlushedToDisk()
{
    writeFile(QStringLiteral("axis_x.txt"), oldNotes);
    const QString name = QFileInfo(path(QStringLiteral("axis_x.txt"))).canonicalFilePath();
    velkor::testsupport::TempFolder logs;
    QVERIFY(logs.isValid());
    const QString log = logs.filePath(QStringLiteral("steps"));
    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_STEP_LOG"), log);

    const RunResult result = m_helper.run({QStringLiteral("write"), name}, newNotes(), environment);
    QVERIFY2(result.finished && result.exitCode == 0,
             QByteArray(result.out + result.err).constData());
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), newNotes());
    const QStringList steps = QString::fromLocal8Bit(logs.read(QStringLiteral("steps")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype renamed = steps.indexOf(QStringLiteral("rename ") + name);
    QVERIFY2(renamed >= 0, qPrintable(steps.join(QLatin1Char('|'))));
    QVERIFY2(steps.indexOf(QStringLiteral("sync folder ") + QFileInfo(name).path(), renamed) >
                 renamed,
             qPrintable(steps.join(QLatin1Char('|'))));
}

void TestSaveFaults::inPlaceWritesOnlyTheFileItChecked_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    // Saving text says the file changed; the save itself answers that it
    // saved nothing, so that the program looks and asks again.
    QTest::newRow("the text saved") << QStringLiteral("write") << 2;
    QTest::newRow("the save's own answer") << QStringLiteral("keep") << 3;
}

// Another program puts a file of its own at the name between the save's look
// and its opening the file to write in place: the save writes nothing into
// that file, and the one it looked at keeps its notes.
void TestSaveFaults::inPlaceWritesOnlyTheFileItChecked()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    const QByteArray old = longOldNotes();
    writeFile(QStringLiteral("axis_x.txt"), old);
    const QString name = QFileInfo(path(QStringLiteral("axis_x.txt"))).canonicalFilePath();
    // A second link makes the save write in place.
    QVERIFY(hardLink(name, path(QStringLiteral("link"))));
    const QByteArray theirs = "Another program's notes\r\n";
    writeFile(QStringLiteral("theirs.txt"), theirs);
    velkor::testsupport::TempFolder kept;
    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_KEPT_FOLDER"), kept.path());
    environment.insert(QStringLiteral("VELKOR_SWAP_AT"), name);
    environment.insert(QStringLiteral("VELKOR_SWAP_WITH"), path(QStringLiteral("theirs.txt")));

    const RunResult result = m_helper.run({command, name}, newNotes(), environment);
    QVERIFY2(result.finished, result.err.constData());
    QVERIFY2(result.exitCode == exitCode, QByteArray(result.out + result.err).constData());
    if (exitCode == 2)
        QVERIFY2(result.out.startsWith("error "), result.out.constData());
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), theirs);
    QCOMPARE(readFile(QStringLiteral("link")), old);
}

// Another program writes the notes between the save's last look and the
// moment its new file takes the name: the names are exchanged in one step,
// the file that came out is not the one looked at, so it gets its name back
// and the save writes nothing.
void TestSaveFaults::writeAtTheRenameIsNotReplaced()
{
    writeFile(QStringLiteral("axis_x.txt"), oldNotes);
    const QString name = QFileInfo(path(QStringLiteral("axis_x.txt"))).canonicalFilePath();
    const QByteArray theirs = "Another program's notes\r\n";
    writeFile(QStringLiteral("theirs.txt"), theirs);
    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_SWAP_AT"), name);
    environment.insert(QStringLiteral("VELKOR_SWAP_WITH"), path(QStringLiteral("theirs.txt")));
    environment.insert(QStringLiteral("VELKOR_SWAP_ON"), QStringLiteral("rename"));

    const RunResult result = m_helper.run({QStringLiteral("write"), name}, newNotes(), environment);
    QVERIFY2(result.finished, result.err.constData());
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("error %1: ").arg(int(velkor::platform::Error::PathFileAccessError)) +
                 name + QStringLiteral(": changed while it was being saved"));
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), theirs);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("axis_x.txt")});
}

// Another program writes the notes while the save in place keeps their old
// bytes (its flush held until the test has written): the last look comes
// after that, so the save writes nothing over the other program's notes.
void TestSaveFaults::writeWhileOldNotesAreKeptIsNotOverwritten()
{
    const QByteArray old = longOldNotes();
    writeFile(QStringLiteral("axis_x.txt"), old);
    const QString name = QFileInfo(path(QStringLiteral("axis_x.txt"))).canonicalFilePath();
    QVERIFY(hardLink(name, path(QStringLiteral("link"))));
    velkor::testsupport::TempFolder kept;
    const QString go = path(QStringLiteral("go"));
    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_KEPT_FOLDER"), kept.path());
    environment.insert(QStringLiteral("VELKOR_HOLD_SYNC_IN"),
                       QFileInfo(kept.path()).canonicalFilePath());
    environment.insert(QStringLiteral("VELKOR_HOLD_SYNC_UNTIL"), go);
    // Not the lock file of the run, which comes before the save's look.
    environment.insert(QStringLiteral("VELKOR_HOLD_SYNC_SKIP"), QStringLiteral(".lock"));

    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(m_helper.path(), {QStringLiteral("keep"), name});
    QVERIFY2(helper.waitForStarted(20000), qPrintable(helper.errorString()));
    helper.write(newNotes());
    helper.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(go + QStringLiteral(".held")), 20000);
    const QByteArray theirs = "Written by another program while the old notes were kept\r\n";
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(theirs), qint64(theirs.size()));
        QVERIFY(file.resize(theirs.size()));
    }
    writeFile(QStringLiteral("go"), "");
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 3,
             QByteArray(QByteArray::number(helper.exitCode()) + ' ' +
                        helper.readAllStandardOutput() + helper.readAllStandardError())
                 .constData());
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), theirs);
    QCOMPARE(readFile(QStringLiteral("link")), theirs);
}

void TestSaveFaults::noDeviceIsOpened_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::newRow("notes, a FIFO") << QStringLiteral("read") << QStringLiteral("fifo");
    QTest::newRow("notes, a link to a device")
        << QStringLiteral("read") << QStringLiteral("device");
    QTest::newRow("picture, a FIFO") << QStringLiteral("picture") << QStringLiteral("fifo");
    QTest::newRow("picture, a link to a device")
        << QStringLiteral("picture") << QStringLiteral("device");
    QTest::newRow("saved notes, a FIFO") << QStringLiteral("write") << QStringLiteral("fifo");
}

// A FIFO or a device at a notes or picture name is told by its kind before
// anything opens it: opening one may already do something.
void TestSaveFaults::noDeviceIsOpened()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    const QString name = path(QStringLiteral("axis_x.txt"));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    velkor::testsupport::TempFolder logs;
    const QString log = logs.filePath(QStringLiteral("steps"));
    QProcessEnvironment environment = withShim();
    environment.insert(QStringLiteral("VELKOR_STEP_LOG"), log);

    const RunResult result = m_helper.run({command, name}, "New\r\n", environment);
    QVERIFY2(result.finished, result.err.constData());
    QVERIFY2(result.exitCode == 2, QByteArray(result.out + result.err).constData());
    QVERIFY2(result.out.endsWith(": not a regular file"), result.out.constData());
    const QStringList steps = QString::fromLocal8Bit(logs.read(QStringLiteral("steps")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!steps.contains(QStringLiteral("open ") + name), qPrintable(steps.join(u'|')));
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
