// Performs one operation of the crash sweep (sweepoperations.h) as Velkor's
// core does it, in the current folder as the map folder and with the data
// folder the desktop's settings name:
//
//   velkor_sweephelper OPERATION          sets up what the player did before,
//                                         then performs the operation
//   velkor_sweephelper OPERATION earlier  what an earlier run left (a put-back
//                                         has a save cut short to undo)
//
// The operation itself lies between velkor_calls_begin() and
// velkor_calls_end() of the failing-disk shim, where it is preloaded. Prints
// what Velkor said, one line each: "told <message>", "notice <line>",
// "not kept <reason>". Exits 0 once done; 3 where what comes before the
// operation failed.

#include "sweepoperations.h"

#include "tests/support/maps.h"

#include "core/viewer.h"
#include "platform/os/process.h"
#include "platform/textfile.h"
#include "platform/unsavednotes.h"
#include "platform/userfiles.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <dlfcn.h>

using namespace velkor;
using testsupport::sweep::Action;
using testsupport::sweep::Operation;

namespace {

// The shim's marks, where it is loaded.
void mark(const char* name)
{
    if (const auto function = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, name)))
        function();
}

void say(const char* what, const QString& text)
{
    if (text.isEmpty())
        return;
    QString line = text;
    line.replace(u'\n', u' ');
    std::printf("%s %s\n", what, line.toUtf8().constData());
}

// A save of the notes in place that was cut short after 500 bytes: the old
// notes kept in the data folder, the file holding the new notes' start and
// the old notes' rest.
int cutShortSave(const Operation& operation)
{
    platform::UnsavedNotesStore store;
    const QString& name = testsupport::sweep::notesName;
    const auto keeper = store.oldNotesKeeper(platform::fullPath(name), operation.cutShort);
    keeper->keep(platform::userFileIdentity(name),
                 std::string_view(operation.old.constData(), std::size_t(operation.old.size())));
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite) || file.write(operation.cutShort.left(500)) != 500)
        return 3;
    file.close();
    return store.finish().isEmpty() ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    os::prepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::optional<Operation> found =
        args.size() >= 2 ? testsupport::sweep::operationNamed(args.at(1)) : std::nullopt;
    if (!found || args.size() > 3) {
        std::fprintf(stderr, "usage: velkor_sweephelper OPERATION [earlier]\n");
        return 64;
    }
    const Operation& operation = *found;
    if (args.size() == 3)
        return cutShortSave(operation);

    platform::UnsavedNotesStore store;
    testsupport::FakePanes panes;
    panes.answer = true;
    core::Viewer viewer(panes, store);
    viewer.Load();
    viewer.selectMap(testsupport::sweep::mapIndex);
    if (operation.action != Action::PutBack)
        viewer.selectView(core::Viewer::AxisView);
    if (!operation.keptBefore.isEmpty()) {
        panes.text = operation.keptBefore;
        viewer.notesEdited();
        if (!viewer.keepAll().isEmpty())
            return 3;
    }
    if (!operation.typed.isEmpty()) {
        panes.text = operation.typed;
        viewer.notesEdited();
    }
    if (!panes.told.isEmpty())
        return 3;

    QString notKept;
    mark("velkor_calls_begin");
    switch (operation.action) {
    case Action::Save:
        viewer.saveTactics();
        notKept = store.finish();
        break;
    case Action::Keep:
        notKept = viewer.keepAll();
        break;
    case Action::PutBack:
        viewer.selectView(core::Viewer::AxisView);
        notKept = store.finish();
        break;
    }
    mark("velkor_calls_end");
    // What the store reports comes to the viewer queued, posted by the time
    // the store is done: delivered before anything is told.
    QCoreApplication::sendPostedEvents();

    for (const QString& message : panes.told)
        say("told", message);
    say("notice", panes.notice);
    say("not kept", notKept);
    return 0;
}
