// Velkor crashed, or the disk failing, at every call an operation makes that
// changes a file: one run of the operation records its calls (through the
// failing-disk shim), then one run per recorded call is killed at that call,
// or has it fail with each error a full or failing disk gives, and Velkor's
// core is started again on the same map folder and data folder and shows the
// notes. Whatever the point, the notes file holds the old or the new notes
// whole, nothing another program wrote is lost, what was typed and kept
// before is shown, the next save leaves no file of Velkor's beside the notes,
// and the data folder holds no more than it should; a failure says why and
// leaves the file as it was. On failure the whole table of calls and what
// came of each is printed.

#include "sweepoperations.h"

#include "tests/support/fixturefiles.h"
#include "tests/support/maps.h"
#include "tests/support/processrunner.h"

#include "core/viewer.h"
#include "platform/textfile.h"
#include "platform/unsavednotes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace velkor;
using testsupport::RunResult;
using testsupport::sweep::Action;
using testsupport::sweep::Operation;

namespace {

// One call the shim recorded: "<number> <thread> <call> <path>".
struct Call
{
    int number = 0;
    QString thread;
    QString name;
    QString path;
};

// The calls the sweep may make fail, and how.
const QStringList failable = {
    QStringLiteral("write"),
    QStringLiteral("pwrite"),
    QStringLiteral("pwrite64"),
    QStringLiteral("writev"),
    QStringLiteral("fsync"),
    QStringLiteral("fdatasync"),
    QStringLiteral("ftruncate"),
    QStringLiteral("ftruncate64"),
    QStringLiteral("truncate"),
    QStringLiteral("fallocate"),
    QStringLiteral("fallocate64"),
    QStringLiteral("posix_fallocate"),
    QStringLiteral("posix_fallocate64"),
    QStringLiteral("rename"),
    QStringLiteral("renameat"),
    QStringLiteral("renameat2"),
    QStringLiteral("link"),
    QStringLiteral("linkat"),
};
const QList<int> diskErrors = {ENOSPC, EIO, EDQUOT, EFBIG};

// What another program wrote into the map folder, and the other side's notes.
const QString theirsName = QStringLiteral("their plan.txt");
const QByteArray theirs = "Another program's notes\r\n";
const QString alliedName = QStringLiteral("allied_bulge.txt");
const QByteArray allied = "Allied notes of bulge\r\n";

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

// A map folder and a data folder for one run of the operation, with the
// shim's log beside them.
class Place
{
public:
    explicit Place(const Operation& operation)
    {
        QDir root(m_root.path());
        if (!root.mkdir(QStringLiteral("maps")) || !root.mkdir(QStringLiteral("data")))
            m_root.write(QStringLiteral("maps"), {}); // fails the test
        testsupport::writeFile(mapFile(testsupport::sweep::notesName), operation.old);
        testsupport::writeFile(mapFile(alliedName), allied);
        testsupport::writeFile(mapFile(theirsName), theirs);
        if (operation.linked &&
            ::link(QFile::encodeName(mapFile(testsupport::sweep::notesName)).constData(),
                   QFile::encodeName(mapFile(testsupport::sweep::linkName)).constData()) != 0)
            QFAIL("cannot link the notes file");
        m_fixture = QDir(maps()).entryList(QDir::Files | QDir::Hidden);
    }

    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString maps() const { return m_root.filePath(QStringLiteral("maps")); }
    QString mapFile(const QString& name) const { return maps() + u'/' + name; }
    QString unsaved() const
    {
        return m_root.filePath(QStringLiteral("data/io.github.velkor/unsaved"));
    }
    QString log() const { return m_root.filePath(QStringLiteral("calls.log")); }
    const QStringList& fixture() const { return m_fixture; }

    QByteArray notes() const
    {
        return testsupport::readFile(mapFile(testsupport::sweep::notesName));
    }

private:
    testsupport::TempFolder m_root;
    QStringList m_fixture;
};

} // namespace

class TestCrashSweep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sweep_data();
    void sweep();

private:
    RunResult runHelper(const Place& place, const Operation& operation,
                        const QStringList& settings) const;
    QStringList runOnce(const Operation& operation, int at, int error,
                        const QByteArray& recordedNotes, const QString& recordedCall) const;
    QStringList restart(const Place& place, const Operation& operation,
                        const QByteArray& recordedNotes) const;

    QProcessEnvironment m_environment;
};

void TestCrashSweep::initTestCase()
{
    m_environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = sanitizerRuntime();
    const QString shim = QStringLiteral(VELKOR_FAILSHIM);
    m_environment.insert(QStringLiteral("LD_PRELOAD"),
                         runtime.isEmpty() ? shim : runtime + u':' + shim);
}

void TestCrashSweep::sweep_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("kill"); // false: each disk error instead
    for (const Operation& operation : testsupport::sweep::operations()) {
        QTest::addRow("%s, killed", qPrintable(operation.name)) << operation.name << true;
        QTest::addRow("%s, disk errors", qPrintable(operation.name)) << operation.name << false;
    }
}

RunResult TestCrashSweep::runHelper(const Place& place, const Operation& operation,
                                    const QStringList& settings) const
{
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("XDG_DATA_HOME"), place.root() + QStringLiteral("/data"));
    const auto inMaps = [&](QProcess& process) { process.setWorkingDirectory(place.maps()); };
    if (operation.action == Action::PutBack) {
        const RunResult earlier = testsupport::runProcess(
            QStringLiteral(VELKOR_SWEEPHELPER), {operation.name, QStringLiteral("earlier")},
            environment, 60000, {}, inMaps);
        if (!earlier.ok())
            return earlier;
    }
    environment.insert(QStringLiteral("VELKOR_CALLS_UNDER"), place.root());
    environment.insert(QStringLiteral("VELKOR_CALL_LOG"), place.log());
    for (const QString& setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return testsupport::runProcess(QStringLiteral(VELKOR_SWEEPHELPER), {operation.name},
                                   environment, 60000, {}, inMaps);
}

namespace {

QList<Call> callsIn(const QByteArray& log)
{
    QList<Call> calls;
    for (const QByteArray& line : log.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(u' ');
        if (fields.size() < 4)
            continue;
        calls.append({fields.at(0).toInt(), fields.at(1), fields.at(2),
                      QStringList(fields.mid(3)).join(u' ')});
    }
    return calls;
}

// What the helper said, by its kind ("told", "notice", "not kept").
QStringList said(const RunResult& result, const QString& kind)
{
    QStringList lines;
    for (const QByteArray& line : result.out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(kind + u' '))
            lines << text.mid(kind.size() + 1);
    }
    return lines;
}

// Makes files a killed run left in the folder look a few minutes old, as
// they are when Velkor is started again later.
void ageLeftOvers(const QString& folder, const QStringList& fixture, const QStringList& filter = {})
{
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-300);
    for (const QString& name : QDir(folder).entryList(filter, QDir::Files | QDir::Hidden)) {
        if (fixture.contains(name))
            continue;
        QFile file(folder + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            file.setFileTime(earlier, QFileDevice::FileModificationTime);
    }
}

QString shortPath(QString path, const QString& root)
{
    return path.replace(root + u'/', QString());
}

} // namespace

QStringList TestCrashSweep::restart(const Place& place, const Operation& operation,
                                    const QByteArray& recordedNotes) const
{
    QStringList problems;
    ageLeftOvers(place.maps(), place.fixture());
    // The runs' lock files too, each as its run left it.
    ageLeftOvers(place.unsaved(), {}, {QStringLiteral("*.lock")});
    const QString previous = QDir::currentPath();
    QDir::setCurrent(place.maps());
    {
        platform::UnsavedNotesStore store(place.unsaved());
        testsupport::FakePanes panes;
        panes.answer = true;
        core::Viewer viewer(panes, store);
        viewer.Load();
        viewer.selectMap(testsupport::sweep::mapIndex);
        viewer.selectView(core::Viewer::AxisView);

        // Only a save changes the notes file for good.
        const QByteArray notes = place.notes();
        if (notes != operation.old && (operation.action != Action::Save || notes != recordedNotes))
            problems << QStringLiteral("the notes file holds %1 bytes, neither notes whole")
                            .arg(notes.size());
        if (operation.linked &&
            testsupport::readFile(place.mapFile(testsupport::sweep::linkName)) != notes)
            problems << QStringLiteral("the second link holds other notes");
        if (testsupport::readFile(place.mapFile(theirsName)) != theirs ||
            testsupport::readFile(place.mapFile(alliedName)) != allied)
            problems << QStringLiteral("another file changed");

        // Typed and kept before: shown. Typed only now: shown, or the file.
        QStringList shown{operation.keptBefore, operation.typed};
        if (operation.keptBefore.isEmpty())
            shown << platform::lookAtNotesFile(testsupport::sweep::notesName).file.text;
        shown.removeAll(QString());
        if (!shown.contains(panes.text))
            problems << QStringLiteral("shows other notes (%1 characters)").arg(panes.text.size());
        if (!panes.told.isEmpty())
            problems << QStringLiteral("the restart told: ") + panes.told.join(u'|');

        // The next save: the notes saved, nothing of Velkor's beside them.
        panes.text += QStringLiteral("Saved after the restart.\r\n");
        viewer.notesEdited();
        viewer.saveTactics();
        if (!panes.told.isEmpty())
            problems << QStringLiteral("the next save told: ") + panes.told.join(u'|');
        else if (platform::lookAtNotesFile(testsupport::sweep::notesName).file.text != panes.text)
            problems << QStringLiteral("the next save did not save the notes");
        const QStringList left = QDir(place.maps()).entryList(QDir::Files | QDir::Hidden);
        if (left != place.fixture())
            problems << QStringLiteral("the map folder holds ") + left.join(u',');
        if (const QString failure = store.finish(); !failure.isEmpty())
            problems << QStringLiteral("the restart could not keep: ") + failure;
    }
    QDir::setCurrent(previous);
    // Once the notes are saved, nothing is kept for them; a run's lock file
    // is all a run leaves.
    const QStringList data =
        QDir(place.unsaved()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QStringList extra = data.filter(QRegularExpression(QStringLiteral(R"(^(?!\w+\.lock$))")));
    if (!extra.isEmpty())
        problems << QStringLiteral("the data folder holds ") + extra.join(u',');
    return problems;
}

QStringList TestCrashSweep::runOnce(const Operation& operation, int at, int error,
                                    const QByteArray& recordedNotes,
                                    const QString& recordedCall) const
{
    Place place(operation);
    if (!place.isValid())
        return {QStringLiteral("no folder for the run")};
    const QStringList settings =
        error == 0 ? QStringList{QStringLiteral("VELKOR_KILL_AT=%1").arg(at)}
                   : QStringList{QStringLiteral("VELKOR_FAIL_AT=%1").arg(at),
                                 QStringLiteral("VELKOR_FAIL_ERRNO=%1").arg(error)};
    const RunResult result = runHelper(place, operation, settings);

    // The run reached its point: the call it was to stop at, as recorded.
    const QList<Call> calls = callsIn(testsupport::readFile(place.log()));
    const auto reached = std::find_if(calls.begin(), calls.end(),
                                      [&](const Call& call) { return call.number == at; });
    const QString ending = error == 0 ? QStringLiteral("killed") : QStringLiteral("failed");
    if (reached == calls.end() || !reached->path.contains(u' ' + ending) ||
        reached->name != recordedCall)
        return {QStringLiteral("did not reach its call (%1)")
                    .arg(QString::fromUtf8(result.out + result.err).simplified())};
    if (error == 0 && (result.finished || result.exitCode != SIGKILL))
        return {QStringLiteral("was not killed")};

    QStringList problems;
    if (error != 0) {
        if (!result.ok())
            return {QStringLiteral("the helper failed: ") +
                    QString::fromUtf8(result.out + result.err).simplified()};
        const QStringList told = said(result, QStringLiteral("told"));
        const QStringList notKept = said(result, QStringLiteral("not kept"));
        const QStringList notice = said(result, QStringLiteral("notice"));
        switch (operation.action) {
        case Action::Save:
            // A keep that fails is said in the line above the notes.
            if (told.isEmpty() && notKept.isEmpty() && notice.isEmpty())
                problems << QStringLiteral("nothing said");
            else if (!told.isEmpty() && place.notes() != operation.old)
                problems << QStringLiteral("the save failed but the file changed");
            break;
        case Action::Keep:
            if (notKept.isEmpty())
                problems << QStringLiteral("nothing said");
            break;
        case Action::PutBack:
            if (place.notes() != operation.old && notice.isEmpty())
                problems << QStringLiteral("not put back, and nothing said");
            break;
        }
    }
    return problems + restart(place, operation, recordedNotes);
}

// One operation, recorded once, then run once per recorded call: killed at
// it, or failing there with each disk error where it writes, flushes, cuts,
// allocates, renames or links.
void TestCrashSweep::sweep()
{
    QFETCH(QString, operation);
    QFETCH(bool, kill);
    const std::optional<Operation> found = testsupport::sweep::operationNamed(operation);
    QVERIFY(found);
    QElapsedTimer timer;
    timer.start();

    Place recording(*found);
    QVERIFY(recording.isValid());
    const RunResult recorded = runHelper(recording, *found, {});
    QVERIFY2(recorded.ok(), QByteArray(recorded.out + recorded.err).constData());
    QVERIFY2(said(recorded, QStringLiteral("told")).isEmpty(), recorded.out.constData());
    QVERIFY2(said(recorded, QStringLiteral("not kept")).isEmpty(), recorded.out.constData());
    if (found->action != Action::PutBack)
        QVERIFY2(said(recorded, QStringLiteral("notice")).isEmpty(), recorded.out.constData());
    const QList<Call> calls = callsIn(testsupport::readFile(recording.log()));
    QVERIFY2(!calls.isEmpty(), "the shim recorded no call");
    // Done whole, the operation leaves the notes it should: a save the typed
    // ones, anything else the old ones.
    const QByteArray recordedNotes = recording.notes();
    if (found->action == Action::Save) {
        QDir::setCurrent(recording.maps());
        const QString saved = platform::lookAtNotesFile(testsupport::sweep::notesName).file.text;
        QDir::setCurrent(QDir::tempPath());
        QCOMPARE(saved, found->typed);
    } else {
        QCOMPARE(recordedNotes, found->old);
    }

    QStringList table;
    int failures = 0;
    int runs = 0;
    for (const Call& call : calls) {
        const QString where =
            QStringLiteral("%1 %2 %3 (thread %4)")
                .arg(call.number, 3)
                .arg(call.name, shortPath(call.path, recording.root()), call.thread);
        QList<int> errors{0};
        if (!kill)
            errors = failable.contains(call.name) ? diskErrors : QList<int>();
        for (const int error : errors) {
            const QStringList problems =
                runOnce(*found, call.number, error, recordedNotes, call.name);
            ++runs;
            failures += problems.isEmpty() ? 0 : 1;
            table << where +
                         (error ? QStringLiteral(" ") + QString::fromLatin1(strerrorname_np(error))
                                : QString()) +
                         QStringLiteral(": ") +
                         (problems.isEmpty() ? QStringLiteral("ok")
                                             : problems.join(QStringLiteral("; ")));
        }
    }
    qInfo("%s: %lld calls, %d runs in %lld ms", qPrintable(operation),
          static_cast<long long>(calls.size()), runs, static_cast<long long>(timer.elapsed()));
    // The whole table, a line each: a failure message would be cut short.
    if (failures != 0) {
        for (const QString& line : std::as_const(table))
            qInfo("%s", qPrintable(line));
    }
    QVERIFY2(failures == 0,
             qPrintable(
                 QStringLiteral("%1 of %2 runs failed (the table above)").arg(failures).arg(runs)));
}

QTEST_GUILESS_MAIN(TestCrashSweep)
#include "tst_crashsweep.moc"
