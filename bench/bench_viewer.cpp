// What the viewer's work costs in the process: one refresh in each view, the
// reading and saving of notes, and a switch of map or notes in the real main
// window including its repaint, beside decoding the picture alone (the floor
// any switch in view 0 has to pay); and opening large notes in the real window
// until it answers a key again, with the process's peak memory.

#include "core/viewer.h"
#include "platform/os/keystate.h"
#include "platform/textfile.h"
#include "ui/mainwindow.h"
#include "ui/picturepane.h"
#include "ui/textpane.h"

#include "tests/support/maps.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

using velkor::core::Viewer;

// Panes that keep what the viewer hands over and paint nothing: the viewer's
// own cost.
velkor::testsupport::FakePanes quietPanes()
{
    velkor::testsupport::FakePanes panes;
    panes.recordCalls = false;
    return panes;
}

// Where the viewer and the window keep unsaved notes during the benchmarks.
const QString& keptFolder()
{
    static const QTemporaryDir folder;
    static const QString path = folder.path();
    return path;
}
velkor::platform::UnsavedNotesStore& keptNotes()
{
    static velkor::platform::UnsavedNotesStore store(keptFolder());
    return store;
}

// Notes of about the given size, in lines of the length players write.
QString notesOfSize(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 80);
    for (int line = 1; text.size() < bytes; ++line)
        text +=
            QStringLiteral(
                "%1. Take the ridge with two tanks, then hold the bridge until the flags turn.\r\n")
                .arg(line);
    text.truncate(bytes);
    return text;
}

void writeFile(const QString& name, const QString& text)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

int nextMap(int& counter)
{
    return counter++ % velkor::core::mapCount;
}

void BM_RefreshView(benchmark::State& state)
{
    velkor::testsupport::FakePanes panes = quietPanes();
    Viewer viewer(panes, keptNotes());
    viewer.Load();
    viewer.selectView(static_cast<std::int16_t>(state.range(0)));
    int counter = 0;
    for (auto _ : state)
        viewer.selectMap(static_cast<std::int16_t>(nextMap(counter)));
    if (!panes.problem.isEmpty())
        state.SkipWithError(qPrintable(panes.problem));
}
BENCHMARK(BM_RefreshView)->ArgName("view")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReadTextFile(benchmark::State& state)
{
    const QString name = QStringLiteral("read_%1.txt").arg(state.range(0));
    writeFile(name, notesOfSize(state.range(0)));
    velkor::testsupport::FakePanes panes = quietPanes();
    Viewer viewer(panes, keptNotes());
    for (auto _ : state)
        benchmark::DoNotOptimize(viewer.ReadTextFile(name));
    if (viewer.ReadTextFile(name).endsWith(QStringLiteral(" Not Found")))
        state.SkipWithError("notes file not read");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTextFile)
    ->ArgName("bytes")
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

// File > Save Changes in the Axis view, including the flush to the disk.
void BM_SaveTactics(benchmark::State& state)
{
    velkor::testsupport::FakePanes panes = quietPanes();
    Viewer viewer(panes, keptNotes());
    viewer.Load();
    viewer.selectView(Viewer::AxisView);
    panes.text = notesOfSize(state.range(0));
    const QString fileName = QStringLiteral("axis_battleaxe.txt");
    const QString demoNotes = viewer.ReadTextFile(fileName);
    for (auto _ : state)
        viewer.saveTactics();
    if (QFile(fileName).size() < state.range(0))
        state.SkipWithError("notes not saved");
    // The switches that follow read the demo notes, not a megabyte of them.
    writeFile(fileName, demoNotes);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveTactics)
    ->ArgName("bytes")
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

// Counts the repaints of the pane in view, to show each switch was drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Clicks the menu item of that name.
void trigger(QWidget& window, const char* name)
{
    window.findChild<QAction*>(QLatin1String(name))->trigger();
}

// One switch in the real window: the menu's path into the viewer, then the
// repaint that the switch asked for.
void switchInWindow(benchmark::State& state, std::int16_t view)
{
    velkor::ui::MainWindow window(std::make_unique<velkor::os::NoKeyState>(), keptFolder());
    window.show();
    QCoreApplication::processEvents();
    if (view != Viewer::MapView)
        trigger(window, "axis");
    QCoreApplication::sendPostedEvents();
    auto* mapbox = window.findChild<velkor::ui::PicturePane*>(QStringLiteral("mapbox"));
    auto* stratBox = window.findChild<velkor::ui::TextPane*>(QStringLiteral("stratBox"));
    PaintCounter counter;
    if (view == Viewer::MapView)
        mapbox->installEventFilter(&counter);
    else
        stratBox->viewport()->installEventFilter(&counter);
    int map = 1;
    for (auto _ : state) {
        trigger(window, velkor::core::mapKeys[static_cast<std::size_t>(nextMap(map))]);
        QCoreApplication::sendPostedEvents();
    }
    state.counters["paints"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    if (!mapbox->accessibleDescription().isEmpty())
        state.SkipWithError(qPrintable(mapbox->accessibleDescription()));
}

void BM_SwitchMap(benchmark::State& state)
{
    switchInWindow(state, Viewer::MapView);
}
BENCHMARK(BM_SwitchMap)->Unit(benchmark::kMicrosecond);

void BM_SwitchNotes(benchmark::State& state)
{
    switchInWindow(state, Viewer::AxisView);
}
BENCHMARK(BM_SwitchNotes)->Unit(benchmark::kMicrosecond);

// The floor: Qt's reader decoding the same pictures, nothing else.
void BM_DecodeGif(benchmark::State& state)
{
    int counter = 0;
    for (auto _ : state) {
        QImageReader reader(velkor::core::pictureFileName(QString::fromLatin1(
            velkor::core::mapKeys[static_cast<std::size_t>(nextMap(counter))])));
        QImage picture = reader.read();
        if (picture.isNull())
            state.SkipWithError(qPrintable(reader.errorString()));
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_DecodeGif)->Unit(benchmark::kMicrosecond);

// The kernel keeps the process's peak resident memory; writing 5 to
// clear_refs starts it again from what is resident now.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak memory: it includes the notes as written\n");
}

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Large notes in the real window: shown (read, put into the pane, laid out
// and drawn), then one key typed into them and drawn, that is until the
// window answers again. Kursk's Axis notes hold them for the run and get
// their own notes back after it; Berlin's, to switch away, are small.
void openNotes(benchmark::State& state, QByteArray notes)
{
    QFile file(velkor::core::axisNotesFileName(QStringLiteral("kursk")));
    const QByteArray own = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const auto put = [&file](const QByteArray& bytes) {
        const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        file.close();
        return written;
    };
    if (!put(notes)) {
        state.SkipWithError("cannot write the notes");
        return;
    }
    // The peak from here on is the window's and the notes', not the bench's
    // own copy of them.
    const qint64 size = notes.size();
    notes = QByteArray();
    resetPeakMemory();
    velkor::ui::MainWindow window(std::make_unique<velkor::os::NoKeyState>(), keptFolder());
    window.show();
    QCoreApplication::processEvents();
    trigger(window, "axis");
    velkor::ui::TextPane* pane =
        window.findChild<velkor::ui::TextPane*>(QStringLiteral("stratBox"));
    QString shown;
    for (auto _ : state) {
        trigger(window, "kursk");
        pane->repaint();
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_A);
        pane->repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        shown = pane->document()->firstBlock().text();
        // The key typed is no edit to keep: the next round reads the file.
        pane->document()->setModified(false);
        trigger(window, "berlin");
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    // Whether the notes were shown, or why not ("<file>: <reason>" in the
    // pane, with the key typed in front).
    const QString refused = QStringLiteral("a") + file.fileName() + QStringLiteral(": ");
    state.SetLabel(shown.startsWith(refused) ? qPrintable(shown.mid(refused.size())) : "shown");
    // Run the row alone (--benchmark_filter): the peak is the process's.
    state.counters["peak_kb"] = static_cast<double>(peakMemoryKb());
    put(own);
}

void BM_OpenNotes_OneLine1MB(benchmark::State& state)
{
    openNotes(state, QByteArray(1 << 20, 'x') + "\r\n");
}
BENCHMARK(BM_OpenNotes_OneLine1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

QByteArray ordinaryLines(qsizetype size)
{
    const QByteArray line = "Hold the ridge, then flank left with two tanks at dawn.\r\n";
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size)
        bytes += line;
    return bytes;
}

// The largest notes the program reads.
void BM_OpenNotes_Lines4MiB(benchmark::State& state)
{
    openNotes(state, ordinaryLines(velkor::platform::maxNotesFileSize));
}
BENCHMARK(BM_OpenNotes_Lines4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Larger notes: reported in the pane as too large.
void BM_OpenNotes_Lines64MiB(benchmark::State& state)
{
    openNotes(state, ordinaryLines(64 * 1024 * 1024));
}
BENCHMARK(BM_OpenNotes_Lines64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many short lines: every line is a paragraph of the editor's document, so
// the number of lines, not of bytes, is what costs. The most lines read,
// empty and filling the largest file; then 4 MiB of empty lines (LF, CR),
// of one letter each, and of U+2029 (three bytes each in UTF-8), each far
// more lines than are read.
void BM_OpenNotes_MostLinesEmpty(benchmark::State& state)
{
    openNotes(state, QByteArray(velkor::platform::maxNotesLines, '\n'));
}
BENCHMARK(BM_OpenNotes_MostLinesEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_MostLines4MiB(benchmark::State& state)
{
    const qsizetype length = velkor::platform::maxNotesFileSize / velkor::platform::maxNotesLines;
    QByteArray line(length - 1, 'x');
    line += '\n';
    openNotes(state, line.repeated(velkor::platform::maxNotesLines));
}
BENCHMARK(BM_OpenNotes_MostLines4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, every other line ending in LF and the rest in CR LF: the most
// lines whose line end is not the usual one.
void BM_OpenNotes_MostLinesMixed4MiB(benchmark::State& state)
{
    const qsizetype length = velkor::platform::maxNotesFileSize / velkor::platform::maxNotesLines;
    QByteArray lines(length - 1, 'x');
    lines += '\n';
    lines += QByteArray(length - 2, 'x');
    lines += "\r\n";
    openNotes(state, lines.repeated(velkor::platform::maxNotesLines / 2));
}
BENCHMARK(BM_OpenNotes_MostLinesMixed4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_EmptyLinesLf4MiB(benchmark::State& state)
{
    openNotes(state, QByteArray(velkor::platform::maxNotesFileSize, '\n'));
}
BENCHMARK(BM_OpenNotes_EmptyLinesLf4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_EmptyLinesCr4MiB(benchmark::State& state)
{
    openNotes(state, QByteArray(velkor::platform::maxNotesFileSize, '\r'));
}
BENCHMARK(BM_OpenNotes_EmptyLinesCr4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_LetterLines4MiB(benchmark::State& state)
{
    openNotes(state, QByteArray("x\n").repeated(velkor::platform::maxNotesFileSize / 2));
}
BENCHMARK(BM_OpenNotes_LetterLines4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_ParagraphSeparators4MiB(benchmark::State& state)
{
    openNotes(state, QByteArray("\xE2\x80\xA9").repeated(velkor::platform::maxNotesFileSize / 3));
}
BENCHMARK(BM_OpenNotes_ParagraphSeparators4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A key typed into the largest notes the program reads: the key and its
// repaint; with keep 1, then the notes kept on disk as when the typing
// pauses: the copy of the notes the window takes on the GUI thread, which
// the writer thread writes and flushes meanwhile, as the next key is typed.
void BM_TypeAndKeep_Lines4MiB(benchmark::State& state)
{
    QFile file(velkor::core::axisNotesFileName(QStringLiteral("kursk")));
    const QByteArray own = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(ordinaryLines(velkor::platform::maxNotesFileSize - 2)) < 0) {
        state.SkipWithError("cannot write the notes");
        return;
    }
    file.close();
    resetPeakMemory();
    {
        // A folder of its own for the notes it keeps, which no other row
        // must see.
        const QTemporaryDir kept;
        velkor::ui::MainWindow window(std::make_unique<velkor::os::NoKeyState>(), kept.path());
        window.show();
        QCoreApplication::processEvents();
        trigger(window, "kursk");
        trigger(window, "axis");
        auto* pane = window.findChild<velkor::ui::TextPane*>(QStringLiteral("stratBox"));
        auto* keep = window.findChild<QTimer*>(QStringLiteral("keepTimer"));
        pane->setFocus();
        for (auto _ : state) {
            QTest::keyClick(pane, Qt::Key_A);
            pane->repaint();
            // The pause is over: the timer fires now.
            keep->start(0);
            if (state.range(0) == 0)
                keep->stop();
            QCoreApplication::processEvents();
        }
        state.counters["peak_kb"] = static_cast<double>(peakMemoryKb());
    }
    if (file.open(QIODevice::WriteOnly))
        file.write(own);
}
BENCHMARK(BM_TypeAndKeep_Lines4MiB)
    ->ArgName("keep")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A private copy of the demo maps, on the same disk as the build, so saving
// flushes to a real file system.
bool prepareMapFolder(const QTemporaryDir& folder)
{
    const QDir demo(QStringLiteral(VELKOR_DEMO_DIR));
    const QStringList files =
        demo.entryList({QStringLiteral("*.gif"), QStringLiteral("*.txt")}, QDir::Files);
    for (const QString& name : files)
        QFile::copy(demo.filePath(name), QDir(folder.path()).filePath(name));
    if (!QDir::setCurrent(folder.path()))
        return false;
    // Notes the demo lacks get a short text of the usual size.
    for (const char* key : velkor::core::mapKeys) {
        for (const QString& name : {velkor::core::axisNotesFileName(QString::fromLatin1(key)),
                                    velkor::core::alliedNotesFileName(QString::fromLatin1(key))}) {
            if (!QFile::exists(name))
                writeFile(name, notesOfSize(320));
        }
    }
    return QFile::exists(QStringLiteral("battleaxe.gif"));
}

// The offscreen platform warns at every window it cannot give size hints to.
void dropSizeHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropSizeHintWarnings);
    QApplication app(argc, argv);

    const QTemporaryDir folder(QDir::current().filePath(QStringLiteral("bench-maps-XXXXXX")));
    if (!folder.isValid() || !prepareMapFolder(folder)) {
        std::fprintf(stderr, "cannot prepare the map folder from %s\n", VELKOR_DEMO_DIR);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(QDir::rootPath());
    return 0;
}
