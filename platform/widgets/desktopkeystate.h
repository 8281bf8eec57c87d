#pragma once

#include "platform/os/keystate.h"

#include <memory>

namespace velkor::platform {

// The desktop-wide key source for the windowing platform Qt runs on, or one
// that answers 0 for every key where there is none (said once on standard
// error). Call after the application object exists.
std::unique_ptr<os::KeyState> createDesktopKeyState();

} // namespace velkor::platform
