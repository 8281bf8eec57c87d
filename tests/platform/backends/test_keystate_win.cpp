// The GetAsyncKeyState backend, fed with key presses the test makes itself
// with SendInput. (Under Wine the key state is not the whole desktop's but
// follows Wine's own input, which SendInput is; no window is needed.)

#include "platform/os/keystate.h"
#include "tests/support/check.h"

#include <cstdint>
#include <string>
#include <windows.h>

using namespace velkor::os;

namespace {

bool sendKey(int virtualKey, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(virtualKey);
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return SendInput(1, &input, sizeof input) == 1;
}

std::uint16_t state(KeyState& keys, int virtualKey)
{
    return static_cast<std::uint16_t>(keys.GetAsyncKeyState(virtualKey));
}

struct Key
{
    const char* name;
    int code;
};
constexpr Key keypad[] = {{"keypad +", vkAdd}, {"keypad -", vkSubtract}, {"keypad *", vkMultiply}};

void checkKey(KeyState& keys, const Key& key)
{
    const std::string name = key.name;
    // Start released, with no press pending from an earlier run.
    CHECK(name + " released at start", sendKey(key.code, false));
    state(keys, key.code);
    CHECK_EQ(name + " at rest", state(keys, key.code), 0);

    CHECK(name + " pressed", sendKey(key.code, true));
    CHECK_EQ(name + " held, first query", state(keys, key.code), 0x8001);
    CHECK_EQ(name + " held, next query", state(keys, key.code), 0x8000);
    for (const Key& other : keypad) {
        if (other.code != key.code) {
            CHECK_EQ(name + " held, " + other.name, state(keys, other.code), 0);
        }
    }

    CHECK(name + " released", sendKey(key.code, false));
    CHECK_EQ(name + " released", state(keys, key.code), 0);

    // Pressed and released between two queries: seen once, as not down.
    CHECK(name + " tapped", sendKey(key.code, true) && sendKey(key.code, false));
    CHECK_EQ(name + " tap, first query", state(keys, key.code), 0x0001);
    CHECK_EQ(name + " tap, next query", state(keys, key.code), 0);
}

} // namespace

int main()
{
    const std::unique_ptr<KeyState> keys = createSystemKeyState();
    if (!CHECK("system key state", keys != nullptr)) {
        return velkor::testsupport::finish();
    }
    for (const Key& key : keypad) {
        checkKey(*keys, key);
    }

    // Keys held together each count on their own.
    CHECK("keypad + and * pressed", sendKey(vkAdd, true) && sendKey(vkMultiply, true));
    CHECK_EQ("keypad + with *", state(*keys, vkAdd), 0x8001);
    CHECK_EQ("keypad * with +", state(*keys, vkMultiply), 0x8001);
    CHECK("keypad + and * released", sendKey(vkAdd, false) && sendKey(vkMultiply, false));
    return velkor::testsupport::finish();
}
