#pragma once

#include <cstdint>
#include <memory>

namespace velkor::os {

// Virtual-key codes of the keypad keys the program polls.
inline constexpr int vkMultiply = 0x6A;
inline constexpr int vkAdd = 0x6B;
inline constexpr int vkSubtract = 0x6D;

// The state of a key for the whole desktop, whichever program has the
// keyboard, as one 16-bit result: 0x8000 when the key is down at the moment
// of the query, 0x0001 when it has been pressed since the previous query of
// that key, other bits 0.
class KeyState
{
public:
    static constexpr std::uint16_t down = 0x8000;
    static constexpr std::uint16_t pressedSince = 0x0001;

    virtual ~KeyState() = default;
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
};

// Answers 0 for every key: for places with no desktop-wide key source.
class NoKeyState final : public KeyState
{
public:
    std::int16_t GetAsyncKeyState(int) override { return 0; }
};

// The operating system's key source (GetAsyncKeyState on Windows, XInput2 raw
// events on X11, from the display that DISPLAY names, as Qt's own). Null when
// the system has none or it cannot be reached.
std::unique_ptr<KeyState> createSystemKeyState();

} // namespace velkor::os
