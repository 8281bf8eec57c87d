/*
 * Supplies no system key state: the factory always returns a null pointer.
 */
#include "platform/os/keystate.h"

namespace velkor::os {

std::unique_ptr<KeyState> createSystemKeyState()
{
    return nullptr;
}

} // namespace velkor::os
