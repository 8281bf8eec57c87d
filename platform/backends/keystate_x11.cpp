#include "platform/os/keystate.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velkor::os {

namespace {

// Keypad keysyms of the keys the program polls.
constexpr xcb_keysym_t keysymKpMultiply = 0xffaa;
constexpr xcb_keysym_t keysymKpAdd = 0xffab;
constexpr xcb_keysym_t keysymKpSubtract = 0xffad;

struct PolledKey
{
    int virtualKey;
    xcb_keysym_t keysym;
};

constexpr std::array<PolledKey, 3> polledKeys{{
    {vkAdd, keysymKpAdd},
    {vkSubtract, keysymKpSubtract},
    {vkMultiply, keysymKpMultiply},
}};

using Keycodes = std::bitset<256>;

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Key state from an X server of its own: Qt's connection is left alone, since
// selecting on the root window there would replace Qt's own event mask.
// XInput2 raw key presses come for the master keyboards whichever client has
// the focus or a grab, and they do not take the key from that client.
class X11KeyState final : public KeyState
{
public:
    X11KeyState(Connection connection, std::uint8_t xinputOpcode)
        : m_connection(std::move(connection)), m_xinputOpcode(xinputOpcode)
    {
        loadKeyboardMapping();
    }

    std::int16_t GetAsyncKeyState(int virtualKey) override
    {
        const std::size_t key = indexOf(virtualKey);
        if (key == polledKeys.size())
            return 0;
        if (xcb_connection_has_error(m_connection.get()))
            return 0;
        if (!keymapStillAnswers(key) && !takeKeymap())
            return 0;
        m_answered[key] = true;

        std::uint16_t result = 0;
        if ((m_down & m_keycodes[key]).any())
            result |= down;
        if (m_pressedSince[key])
            result |= pressedSince;
        m_pressedSince[key] = false;
        return static_cast<std::int16_t>(result);
    }

private:
    static std::size_t indexOf(int virtualKey)
    {
        std::size_t i = 0;
        while (i < polledKeys.size() && polledKeys[i].virtualKey != virtualKey)
            ++i;
        return i;
    }

    static Keycodes downKeys(const xcb_query_keymap_reply_t& keymap)
    {
        Keycodes keys;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keymap.keys[i / 8] & (1u << (i % 8)))
                keys.set(i);
        }
        return keys;
    }

    // Whether the last key map may answer for `key` without asking the server
    // again, which makes a poll of +, - and * one round trip instead of three.
    // It answers for each key once, and only while nothing at all has come
    // from the server since it: no key went down or up, no mapping changed,
    // so a new key map would say the same.
    bool keymapStillAnswers(std::size_t key)
    {
        if (!m_haveKeymap || m_answered[key])
            return false;
        // Reads what the server has sent, without waiting for more.
        xcb_generic_event_t* raw = xcb_poll_for_event(m_connection.get());
        if (!raw)
            return !xcb_connection_has_error(m_connection.get());
        // Whatever it is, it came after the key map's reply: a press counts
        // at the next key map.
        const XcbReply<xcb_generic_event_t> event(raw);
        Keycodes pressed;
        takeEvent(*event, m_keymapSequence, pressed);
        m_pressedLater |= pressed;
        return false;
    }

    // Asks the server for the keys that are down now. The reply comes after
    // every event the server produced before it, so all presses up to this
    // moment are queued when it is back.
    bool takeKeymap()
    {
        m_haveKeymap = false;
        xcb_connection_t* c = m_connection.get();
        const xcb_query_keymap_cookie_t cookie = xcb_query_keymap(c);
        const XcbReply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, cookie, nullptr));
        if (!keymap)
            return false;
        const Keycodes pressed = drainQueuedEvents(cookie.sequence);
        if (m_mappingChanged)
            loadKeyboardMapping();
        for (std::size_t i = 0; i < polledKeys.size(); ++i) {
            if ((pressed & m_keycodes[i]).any())
                m_pressedSince[i] = true;
        }
        m_down = downKeys(*keymap);
        m_keymapSequence = cookie.sequence;
        m_answered.fill(false);
        m_haveKeymap = true;
        return true;
    }

    // Takes what is already queued, without reading the connection, and
    // returns the keycodes pressed before the key map request `snapshot`.
    // Presses read together with its reply came after it: they belong to the
    // next query, or a key pressed just then would show as a tap now and as
    // held without a press at the next query.
    Keycodes drainQueuedEvents(std::uint32_t snapshot)
    {
        Keycodes pressed = m_pressedLater;
        m_pressedLater.reset();
        while (xcb_generic_event_t* raw = xcb_poll_for_queued_event(m_connection.get())) {
            const XcbReply<xcb_generic_event_t> event(raw);
            takeEvent(*event, snapshot, pressed);
        }
        return pressed;
    }

    // Notes one event: a press before the key map request `snapshot` in
    // `pressed`, a later one for the next key map, a change of the mapping.
    void takeEvent(const xcb_generic_event_t& event, std::uint32_t snapshot, Keycodes& pressed)
    {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
            if (notify.request == XCB_MAPPING_KEYBOARD)
                m_mappingChanged = true;
            return;
        }
        if (type != XCB_GE_GENERIC)
            return;
        const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (ge.extension != m_xinputOpcode)
            return;
        if (ge.event_type == XCB_INPUT_RAW_KEY_PRESS) {
            const auto& press = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
            // Auto-repeat is not a new press.
            if ((press.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) ||
                press.detail >= pressed.size())
                return;
            // The server stamps each event with the last request it had
            // taken from this client (widened by xcb; compared modulo 2^32).
            const bool before = static_cast<std::int32_t>(press.full_sequence - snapshot) < 0;
            (before ? pressed : m_pressedLater).set(press.detail);
        } else if (ge.event_type == XCB_INPUT_DEVICE_CHANGED) {
            // Another keyboard took over the master: its keymap may place
            // the keypad keys elsewhere.
            m_mappingChanged = true;
        }
    }

    void loadKeyboardMapping()
    {
        m_mappingChanged = false;
        xcb_connection_t* c = m_connection.get();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
            nullptr));
        if (!mapping)
            return;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perKeycode = mapping->keysyms_per_keycode;
        const int available = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        for (std::size_t i = 0; i < polledKeys.size(); ++i) {
            m_keycodes[i].reset();
            for (int k = 0; k < available; ++k) {
                if (keysyms[k] == polledKeys[i].keysym)
                    m_keycodes[i].set(static_cast<std::size_t>(first + k / perKeycode));
            }
        }
    }

    Connection m_connection;
    std::uint8_t m_xinputOpcode;
    std::array<Keycodes, polledKeys.size()> m_keycodes{};
    std::array<bool, polledKeys.size()> m_pressedSince{};
    Keycodes m_pressedLater;
    bool m_mappingChanged = false;
    // The last key map and which keys it has answered for.
    bool m_haveKeymap = false;
    Keycodes m_down;
    std::uint32_t m_keymapSequence = 0;
    std::array<bool, polledKeys.size()> m_answered{};
};

// Asks for XInput 2.2: a client that announces less than 2.1 gets no raw
// events while another client grabs the keyboard, as a fullscreen game does.
bool announceXInput(xcb_connection_t* c)
{
    const XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    return version && version->major_version >= 2;
}

// Master keyboards only: all devices would deliver each press twice, from the
// physical keyboard and from its master. Releases only tell that the last key
// map is out of date.
bool selectRawKeys(xcb_connection_t* c, xcb_window_t root)
{
    struct
    {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                    XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED};
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &selection.head)));
    return !error;
}

} // namespace

std::unique_ptr<KeyState> createSystemKeyState(const char* display)
{
    int screen = 0;
    Connection connection(xcb_connect(display, &screen));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return nullptr;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present || !announceXInput(c))
        return nullptr;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem || !selectRawKeys(c, screens.data->root))
        return nullptr;
    return std::make_unique<X11KeyState>(std::move(connection), xinput->major_opcode);
}

} // namespace velkor::os
