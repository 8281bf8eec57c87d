// Opening large notes in the real main window: one line of 1 MB without a
// break, 4 MiB of ordinary lines (the largest notes Velkor reads), and 64 MiB
// of them, which Velkor reports as too large. Each
// iteration shows the notes (read, put into the pane, laid out and drawn) and
// then types one character into them, so the figure is the time until the
// window answers again.

#include "core/viewer.h"
#include "ui/mainwindow.h"
#include "ui/textpane.h"

#include "platform/backends/keystate.h"
#include "platform/textfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using velkor::core::Viewer;

bool writeNotes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray oneLongLine(qsizetype size)
{
    QByteArray bytes(size, 'x');
    bytes += "\r\n";
    return bytes;
}

QByteArray ordinaryLines(qsizetype size)
{
    const QByteArray line = "Hold the ridge, then flank left with two tanks at dawn.\r\n";
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size)
        bytes += line;
    return bytes;
}

void openNotes(benchmark::State& state, const QByteArray& notes)
{
    // Kursk's Axis notes hold the fixture; Berlin's are small, to switch away.
    if (!writeNotes(QStringLiteral("axis_kursk.txt"), notes) ||
        !writeNotes(QStringLiteral("axis_berlin.txt"), "Small notes.\r\n")) {
        state.SkipWithError("cannot write the notes");
        return;
    }
    velkor::ui::MainWindow window(std::make_unique<velkor::platform::NoKeyState>());
    window.show();
    QCoreApplication::processEvents();
    window.viewer().selectView(Viewer::AxisView);
    velkor::ui::TextPane* pane = window.stratBox();
    for (auto _ : state) {
        window.viewer().selectMap(9);
        pane->repaint();
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_A);
        pane->repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.viewer().selectMap(1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * notes.size());
}

void BM_OpenNotes_OneLine1MB(benchmark::State& state)
{
    openNotes(state, oneLongLine(1 << 20));
}
BENCHMARK(BM_OpenNotes_OneLine1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_Lines4MiB(benchmark::State& state)
{
    openNotes(state, ordinaryLines(velkor::platform::maxNotesFileSize));
}
BENCHMARK(BM_OpenNotes_Lines4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNotes_Lines64MiB(benchmark::State& state)
{
    openNotes(state, ordinaryLines(64 * 1024 * 1024));
}
BENCHMARK(BM_OpenNotes_Lines64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The map pictures are not needed: the notes view does not load them.
    const QTemporaryDir folder(QDir::current().filePath(QStringLiteral("bench-notes-XXXXXX")));
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "cannot make a folder for the notes\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(QDir::rootPath());
    return 0;
}
