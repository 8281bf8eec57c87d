#pragma once

#include <cstdint>
#include <string_view>

namespace velkor::os {

// Whether a native event of the windowing system says that the window with
// the native id `window` was destroyed: by another program, since the
// program's own windows are destroyed only once it has let go of them. The
// event is one as Qt hands it to native event filters: the name of its type
// and the message.
//
// On X11 any client may destroy any window, and its owner is told so. On
// Windows only the thread that made a window can destroy it; another
// program can only ask it to close, which the window answers as a close.
bool isWindowDestroyed(std::string_view eventType, const void* message, std::uintptr_t window);

// Whether the X11 display that DISPLAY names takes the program as a client:
// a server runs there and lets it in. Where the program reaches no X11
// display itself (Windows, X11 builds without libxcb) it is taken to.
bool x11DisplayAnswers();

} // namespace velkor::os
