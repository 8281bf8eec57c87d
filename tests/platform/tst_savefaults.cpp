// Saves that fail on a real file system, each run by the helper in its own
// process: as an ordinary user, on a full disk, and with writes or the flush
// to disk failing. Each must raise an error that names the file and the
// reason and leave the old file byte for byte as it was, with no temporary
// file left beside it.

#include "tests/support/fixturefiles.h"
#include "tests/support/processrunner.h"

#include "platform/error.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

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

bool setOwner(const QString& path, uid_t user, gid_t group)
{
    return ::chown(QFile::encodeName(path).constData(), user, group) == 0;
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
            QVERIFY(setOwner(folder, 65534, 65534));
            QVERIFY(setOwner(name, 65534, 65534));
        }
    } else {
        QVERIFY(setMode(name, 0666));
        QVERIFY(setMode(folder, 0555));
    }
    const QStringList before = entries(folder);

    QString whyNot;
    const RunResult result =
        m_helper.runAsNobody({QStringLiteral("write"), name}, &whyNot, newNotes());
    if (!whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));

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
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no room at all")
        << QStringLiteral("VELKOR_FAIL_WRITE_AFTER") << QStringLiteral("0")
        << int(velkor::platform::Error::DiskFull) << QStringLiteral("disk full");
    QTest::newRow("short write, then no room")
        << QStringLiteral("VELKOR_FAIL_WRITE_AFTER") << QStringLiteral("1000")
        << int(velkor::platform::Error::DiskFull) << QStringLiteral("disk full");
    QTest::newRow("flush to disk fails")
        << QStringLiteral("VELKOR_FAIL_SYNC") << QStringLiteral("1")
        << int(velkor::platform::Error::DeviceIoError) << QStringLiteral("input/output error");
}

// The shim makes the kernel's answers fail as a dying or full disk would.
void TestSaveFaults::failingDisk()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(int, number);
    QFETCH(QString, reason);
    const QString name = path(QStringLiteral("axis_x.txt"));
    writeFile(QStringLiteral("axis_x.txt"), oldNotes);
    const QStringList before = entries(m_dir->path());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = sanitizerRuntime();
    const QString shim = QStringLiteral(VELKOR_FAILSHIM);
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       runtime.isEmpty() ? shim : runtime + QLatin1Char(':') + shim);
    environment.insert(variable, value);
    const RunResult result = m_helper.run({QStringLiteral("write"), name}, newNotes(), environment);

    QVERIFY2(result.finished, result.err.constData());
    QVERIFY2(result.exitCode == 2, QByteArray(result.out + result.err).constData());
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("error %1: ").arg(number) + name + QStringLiteral(": ") + reason);
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), oldNotes);
    QCOMPARE(entries(m_dir->path()), before);

    // With the shim loaded but told nothing, the same save goes through.
    environment.remove(variable);
    const RunResult healthy =
        m_helper.run({QStringLiteral("write"), name}, "Saved\r\n", environment);
    QVERIFY2(healthy.finished && healthy.exitCode == 0,
             QByteArray(healthy.out + healthy.err).constData());
    QCOMPARE(readFile(QStringLiteral("axis_x.txt")), QByteArray("Saved\r\n"));
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
