#pragma once

#include <QWidget>

#include <functional>

namespace velkor::platform {

// Runs work on a thread of its own and returns when it has ended. Meanwhile
// the program goes on delivering events, so its windows stay painted, shows
// the busy cursor and takes no input: keys, shortcuts, the mouse, the wheel,
// touch and drops reach nothing, and are not delivered later either, as
// under a modal dialog. A request to close `window` that the user makes
// meanwhile is acted on once the work has ended. A request to end the
// program stops the delivery of events, but the return still waits for the
// work. An exception work raises comes out here.
void runWhileBusy(QWidget& window, const std::function<void()>& work);

} // namespace velkor::platform
