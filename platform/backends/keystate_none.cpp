#include "platform/backends/keystate.h"

namespace velkor::platform {

std::unique_ptr<KeyState> createSystemKeyState(const char*)
{
    return nullptr;
}

} // namespace velkor::platform
