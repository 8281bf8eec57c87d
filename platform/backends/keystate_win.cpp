/*
 * Answers each key query straight from the Windows system key state.
 */
#include "platform/os/keystate.h"

#include <windows.h>

namespace velkor::os {

namespace {
class WindowsKeyState final : public KeyState
{
public:
    std::int16_t GetAsyncKeyState(int virtualKey) override
    {
        // The leading :: calls the Windows function, not this member of the same name.
        return ::GetAsyncKeyState(virtualKey);
    }
};
} // namespace

std::unique_ptr<KeyState> createSystemKeyState()
{
    return std::make_unique<WindowsKeyState>();
}

} // namespace velkor::os
