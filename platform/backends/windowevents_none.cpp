#include "platform/os/windowevents.h"

namespace velkor::os {

// Windows, and X11 builds without libxcb: no window of the program is
// destroyed by another program (see windowevents.h).
bool isWindowDestroyed(std::string_view, const void*, std::uintptr_t)
{
    return false;
}

bool x11DisplayAnswers()
{
    return true;
}

} // namespace velkor::os
