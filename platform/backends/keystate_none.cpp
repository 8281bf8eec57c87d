#include "platform/os/keystate.h"

namespace velkor::os {

std::unique_ptr<KeyState> createSystemKeyState(const char*)
{
    return nullptr;
}

} // namespace velkor::os
