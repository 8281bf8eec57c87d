#include "platform/os/keystate.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a member `explicit`, a C++ keyword; nothing here uses it.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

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

// Server times are milliseconds that wrap at 2^32: compared by difference.
std::int32_t since(std::uint32_t earlier, std::uint32_t later)
{
    return static_cast<std::int32_t>(later - earlier);
}

// A polled key held down, from the server time of its press until it was
// released or another key took over the auto-repeat.
struct Hold
{
    bool known = false;
    std::uint8_t keycode = 0;
    std::uint32_t start = 0;
    bool ended = false;
    std::uint32_t end = 0;
};

// The server's auto-repeat (XKB RepeatKeys): whether it is on, its delay and
// interval, and the keys it applies to.
struct Repeat
{
    bool on = false;
    std::uint16_t delay = 0;
    std::uint16_t interval = 0;
    std::bitset<256> keys;
};

// What the program needs of the server beyond raw key events: XKB, whose
// auto-repeat it follows, and a window of its own whose property changes
// tell it the server's time.
struct Extras
{
    bool xkb = false;
    xcb_window_t clock = XCB_NONE;
    xcb_atom_t clockProperty = XCB_NONE;
};

// Key state from an X server of its own: Qt's connection is left alone, since
// selecting on the root window there would replace Qt's own event mask.
// XInput2 raw key presses come for the master keyboards whichever client has
// the focus or a grab, and they do not take the key from that client.
//
// A held key counts as pressed again whenever the server's auto-repeat has
// repeated it since the previous query, as Windows sets the bit again on each
// typematic repeat: held across two ticks, a key steps at both. The server
// makes its repeats without raw events, so they are reckoned from its own
// settings and clock: the first after the repeat delay from the press, then
// one each interval, for the last key pressed that repeats, until it is
// released or another repeating key is pressed.
class X11KeyState final : public KeyState
{
public:
    X11KeyState(Connection connection, std::uint8_t xinputOpcode, Extras extras)
        : m_connection(std::move(connection)), m_xinputOpcode(xinputOpcode), m_extras(extras)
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
        if (m_pressedSince[key] || repeatedSinceLastAnswer(key))
            result |= pressedSince;
        m_pressedSince[key] = false;
        m_lastAnswer[key] = m_keymapTime;
        m_hasAnswered[key] = true;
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

    // Whether the server repeated the key between the last answer for it and
    // the key map, both in server time.
    bool repeatedSinceLastAnswer(std::size_t key) const
    {
        const Hold& hold = m_holds[key];
        if (!hold.known || !m_repeat.on || !m_repeat.keys.test(hold.keycode) ||
            m_repeat.interval == 0)
            return false;
        std::int32_t from = 0;
        if (m_hasAnswered[key])
            from = std::max(from, since(hold.start, m_lastAnswer[key]));
        std::int32_t to = since(hold.start, m_keymapTime);
        if (hold.ended)
            to = std::min(to, since(hold.start, hold.end));
        // The first repeat after `from`, counted from the press.
        const std::int32_t delay = m_repeat.delay;
        const std::int32_t interval = m_repeat.interval;
        std::int32_t next = delay;
        if (from >= delay)
            next = delay + ((from - delay) / interval + 1) * interval;
        return next <= to;
    }

    // A raw press or release of `keycode` at server time `time`, for the
    // auto-repeat: a press of a repeating key starts repeating it and stops
    // the key repeated before; a release stops the key.
    void noteForRepeat(bool press, std::uint8_t keycode, std::uint32_t time)
    {
        if (press && !m_repeat.keys.test(keycode))
            return;
        for (std::size_t i = 0; i < polledKeys.size(); ++i) {
            Hold& hold = m_holds[i];
            if (press && m_keycodes[i].test(keycode)) {
                hold = Hold{true, keycode, time, false, 0};
            } else if (hold.known && !hold.ended && (press || hold.keycode == keycode)) {
                hold.ended = true;
                hold.end = time;
            }
        }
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

    // Asks the server for the keys that are down now, with its time and its
    // auto-repeat settings, in one round trip. The reply comes after every
    // event the server produced before it, so all presses up to this moment
    // are queued when it is back, and so is the property change that tells
    // the time.
    bool takeKeymap()
    {
        m_haveKeymap = false;
        xcb_connection_t* c = m_connection.get();
        if (m_extras.clock != XCB_NONE)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, m_extras.clock, m_extras.clockProperty,
                                XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_xkb_get_controls_cookie_t controlsCookie{};
        if (m_extras.xkb)
            controlsCookie = xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD);
        const xcb_query_keymap_cookie_t cookie = xcb_query_keymap(c);
        if (m_extras.xkb)
            takeControls(XcbReply<xcb_xkb_get_controls_reply_t>(
                xcb_xkb_get_controls_reply(c, controlsCookie, nullptr)));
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

    void takeControls(const XcbReply<xcb_xkb_get_controls_reply_t>& controls)
    {
        m_repeat = Repeat{};
        if (!controls)
            return;
        m_repeat.on = controls->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS;
        m_repeat.delay = controls->repeatDelay;
        m_repeat.interval = controls->repeatInterval;
        for (std::size_t i = 0; i < m_repeat.keys.size(); ++i) {
            if (controls->perKeyRepeat[i / 8] & (1u << (i % 8)))
                m_repeat.keys.set(i);
        }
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
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (notify.window == m_extras.clock)
                m_keymapTime = notify.time;
            return;
        }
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
        if (ge.event_type == XCB_INPUT_RAW_KEY_PRESS ||
            ge.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            // (A release has the same layout as a press.)
            const auto& key = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
            if (key.detail >= pressed.size())
                return;
            const bool press = ge.event_type == XCB_INPUT_RAW_KEY_PRESS;
            noteForRepeat(press, static_cast<std::uint8_t>(key.detail), key.time);
            if (!press)
                return;
            // The server stamps each event with the last request it had
            // taken from this client (widened by xcb; compared modulo 2^32).
            const bool before = static_cast<std::int32_t>(key.full_sequence - snapshot) < 0;
            (before ? pressed : m_pressedLater).set(key.detail);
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
    Extras m_extras;
    std::array<Keycodes, polledKeys.size()> m_keycodes{};
    std::array<bool, polledKeys.size()> m_pressedSince{};
    Keycodes m_pressedLater;
    bool m_mappingChanged = false;
    // The last key map, its server time, and which keys it has answered for.
    bool m_haveKeymap = false;
    Keycodes m_down;
    std::uint32_t m_keymapSequence = 0;
    std::uint32_t m_keymapTime = 0;
    std::array<bool, polledKeys.size()> m_answered{};
    // The auto-repeat as of the last key map; per key, its hold and the
    // server time of the last answer.
    Repeat m_repeat;
    std::array<Hold, polledKeys.size()> m_holds{};
    std::array<bool, polledKeys.size()> m_hasAnswered{};
    std::array<std::uint32_t, polledKeys.size()> m_lastAnswer{};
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

// XKB, for its auto-repeat settings, and the clock window; without either the
// key state goes on without counting repeats.
Extras setUpExtras(xcb_connection_t* c, xcb_window_t root)
{
    Extras extras;
    // (xcb closes the connection on a request of an extension the server
    // lacks.)
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    const bool haveXkb = xkb && xkb->present;
    xcb_xkb_use_extension_cookie_t use{};
    if (haveXkb)
        use = xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    static constexpr char name[] = "_VELKOR_SERVER_TIME";
    const xcb_intern_atom_cookie_t atom = xcb_intern_atom(c, 0, sizeof name - 1, name);
    const xcb_window_t clock = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_void_cookie_t created =
        xcb_create_window_checked(c, 0, clock, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                  XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const XcbReply<xcb_xkb_use_extension_reply_t> used(
        haveXkb ? xcb_xkb_use_extension_reply(c, use, nullptr) : nullptr);
    const XcbReply<xcb_intern_atom_reply_t> property(xcb_intern_atom_reply(c, atom, nullptr));
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(c, created));
    if (error || !property)
        return extras;
    extras.clock = clock;
    extras.clockProperty = property->atom;
    if (!used || !used->supported)
        return extras;
    // A client that uses XKB gets the core notice of a new keyboard mapping
    // only for the parts of the mapping it selects.
    const xcb_xkb_select_events_details_t details{};
    const XcbReply<xcb_generic_error_t> selectError(xcb_request_check(
        c, xcb_xkb_select_events_checked(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_MAP_NOTIFY,
                                         0, 0, XCB_XKB_MAP_PART_KEY_SYMS, XCB_XKB_MAP_PART_KEY_SYMS,
                                         &details)));
    extras.xkb = !selectError;
    return extras;
}

} // namespace

std::unique_ptr<KeyState> createSystemKeyState()
{
    int screen = 0;
    Connection connection(xcb_connect(nullptr, &screen));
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
    const Extras extras = setUpExtras(c, screens.data->root);
    return std::make_unique<X11KeyState>(std::move(connection), xinput->major_opcode, extras);
}

} // namespace velkor::os
