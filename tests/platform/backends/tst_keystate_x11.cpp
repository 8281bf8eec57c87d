// The X11 key-state backend against a private X server: keys injected through
// XTEST while another X client has the focus, as the game would have it.

#include "platform/os/keystate.h"
#include "tests/support/xsession.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using velkor::os::KeyState;
using namespace velkor::testsupport;

namespace {

constexpr xcb_keysym_t keysymKpAdd = 0xffab;
constexpr int vkKeyA = 0x41; // a key the program never polls
// The server's auto-repeat in the cases that turn it on: the first repeat
// 500 ms after the press, then ten a second; and a tick of the poll that is
// longer than that delay, as the program's second is.
const QString repeatDelay = QStringLiteral("500");
const QString repeatRate = QStringLiteral("10");
constexpr int tickMs = 700;
const QString windowName = QStringLiteral("keypad-window");

struct XcbDisconnect
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// The server's keyboard mapping, as the core protocol gives it.
struct KeyboardMapping
{
    xcb_keycode_t first = 0;
    int perKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;

    int keycodeCount() const { return perKeycode ? int(keysyms.size()) / perKeycode : 0; }
    const xcb_keysym_t* row(int keycode) const
    {
        return keysyms.data() + (keycode - first) * perKeycode;
    }
    int keycodeOf(xcb_keysym_t keysym) const
    {
        for (int k = 0; k < int(keysyms.size()); ++k)
            if (keysyms[std::size_t(k)] == keysym)
                return first + k / perKeycode;
        return 0;
    }
    int unusedKeycode() const
    {
        for (int i = keycodeCount() - 1; i >= 0; --i) {
            const xcb_keysym_t* syms = row(first + i);
            if (std::all_of(syms, syms + perKeycode, [](xcb_keysym_t s) { return s == 0; }))
                return first + i;
        }
        return 0;
    }
};

KeyboardMapping keyboardMapping(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    KeyboardMapping mapping;
    mapping.first = setup->min_keycode;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(
            c,
            xcb_get_keyboard_mapping(c, setup->min_keycode,
                                     std::uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr),
        &std::free);
    if (!reply)
        return mapping;
    mapping.perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    mapping.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return mapping;
}

bool setKeysyms(xcb_connection_t* c, int keycode, const std::vector<xcb_keysym_t>& keysyms)
{
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(c, xcb_change_keyboard_mapping_checked(c, 1, xcb_keycode_t(keycode),
                                                                 std::uint8_t(keysyms.size()),
                                                                 keysyms.data())),
        &std::free);
    return !error;
}

} // namespace

class KeyStateX11Test : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<Program> m_front;
    std::unique_ptr<KeyState> m_keys;

    // The key source of a program started on the test's server: it reads
    // DISPLAY as the program does.
    std::unique_ptr<KeyState> createKeys(const XServer& x) const
    {
        const QByteArray before = qgetenv("DISPLAY");
        const bool had = qEnvironmentVariableIsSet("DISPLAY");
        qputenv("DISPLAY", x.display().toLocal8Bit());
        std::unique_ptr<KeyState> keys = velkor::os::createSystemKeyState();
        if (had)
            qputenv("DISPLAY", before);
        else
            qunsetenv("DISPLAY");
        return keys;
    }

    // Another X client's window; it grabs the keyboard too when asked.
    std::unique_ptr<Program> otherClient(bool grabKeyboard) const
    {
        auto window =
            std::make_unique<Program>(*m_x, QDir::tempPath(), QStringLiteral(KEYPAD_WINDOW_BINARY));
        if (grabKeyboard)
            window->setEnvironmentValue(QStringLiteral("KEYPAD_WINDOW_GRAB"), QStringLiteral("1"));
        return window;
    }

    bool xdotool(const QStringList& args) const { return m_x->xdotool(args).ok(); }
    bool xset(const QStringList& args) const { return m_x->run(QStringLiteral("xset"), args).ok(); }

    bool repeatOnAtTestRate() const
    {
        return xset({QStringLiteral("r"), QStringLiteral("on")}) &&
               xset({QStringLiteral("r"), QStringLiteral("rate"), repeatDelay, repeatRate});
    }

    // The keycode of keypad + on the server.
    int keypadAddKeycode() const
    {
        const QByteArray display = m_x->display().toLocal8Bit();
        int screen = 0;
        XcbConnection c(xcb_connect(display.constData(), &screen));
        if (xcb_connection_has_error(c.get()))
            return 0;
        return keyboardMapping(c.get()).keycodeOf(keysymKpAdd);
    }

    std::uint16_t query(int virtualKey)
    {
        return std::uint16_t(m_keys->GetAsyncKeyState(virtualKey));
    }

    // Whether some client other than the tests holds the keyboard.
    bool keyboardGrabbed() const
    {
        const QByteArray display = m_x->display().toLocal8Bit();
        int screen = 0;
        XcbConnection c(xcb_connect(display.constData(), &screen));
        if (xcb_connection_has_error(c.get()))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
            xcb_grab_keyboard_reply(c.get(),
                                    xcb_grab_keyboard(c.get(), 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

    static void addKeys()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("keypad +") << QStringLiteral("KP_Add") << velkor::os::vkAdd;
        QTest::newRow("keypad -") << QStringLiteral("KP_Subtract") << velkor::os::vkSubtract;
        QTest::newRow("keypad *") << QStringLiteral("KP_Multiply") << velkor::os::vkMultiply;
    }

    // Each key with the server's auto-repeat off and on.
    static void addKeysWithAutoRepeat()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<bool>("autoRepeat");
        const struct
        {
            const char* name;
            QString key;
            int virtualKey;
        } keys[] = {{"keypad +", QStringLiteral("KP_Add"), velkor::os::vkAdd},
                    {"keypad -", QStringLiteral("KP_Subtract"), velkor::os::vkSubtract},
                    {"keypad *", QStringLiteral("KP_Multiply"), velkor::os::vkMultiply}};
        for (const auto& k : keys) {
            for (const bool on : {false, true})
                QTest::addRow("%s, auto-repeat %s", k.name, on ? "on" : "off")
                    << k.key << k.virtualKey << on;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
        m_front = otherClient(false);
        QVERIFY2(m_front->start(windowName), qPrintable(m_front->error()));
        m_keys = createKeys(*m_x);
        QVERIFY2(m_keys, "no key state on the X server");
    }

    void init()
    {
        // Each case starts with the other client in front, no key down, no
        // press left over from the case before, and the server's auto-repeat
        // off: a key held for a while is then pressed once. The cases about
        // auto-repeat turn it on.
        QVERIFY(xset({QStringLiteral("r"), QStringLiteral("off")}));
        QVERIFY(m_front->focus());
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add"),
                         QStringLiteral("KP_Subtract"), QStringLiteral("KP_Multiply")}));
        for (int vk : {velkor::os::vkAdd, velkor::os::vkSubtract, velkor::os::vkMultiply})
            query(vk);
    }

    void heldKeyIsPressedOnceThenDown_data() { addKeys(); }
    void heldKeyIsPressedOnceThenDown()
    {
        QFETCH(QString, key);
        QFETCH(int, virtualKey);
        QVERIFY(xdotool({QStringLiteral("keydown"), key}));
        QCOMPARE(query(virtualKey), 0x8001);
        QCOMPARE(query(virtualKey), 0x8000);
        QVERIFY(xdotool({QStringLiteral("keyup"), key}));
        QCOMPARE(query(virtualKey), 0);
    }

    // A tap is over long before the server would repeat the key.
    void tapBetweenQueriesIsPressedNotDown_data() { addKeysWithAutoRepeat(); }
    void tapBetweenQueriesIsPressedNotDown()
    {
        QFETCH(QString, key);
        QFETCH(int, virtualKey);
        QFETCH(bool, autoRepeat);
        if (autoRepeat)
            QVERIFY(repeatOnAtTestRate());
        QVERIFY(xdotool({QStringLiteral("key"), key}));
        QCOMPARE(query(virtualKey), 0x0001);
        QCOMPARE(query(virtualKey), 0);
    }

    // Held for several ticks, a key is pressed again at each tick while the
    // server repeats it, as Windows sets the bit again at each typematic
    // repeat; without repeats it is pressed once, then only down.
    void heldKeyIsPressedAgainWhileTheServerRepeatsIt_data()
    {
        QTest::addColumn<bool>("repeatOn");
        QTest::addColumn<bool>("repeatOffForTheKey");
        QTest::addColumn<int>("atLaterTicks");
        QTest::newRow("auto-repeat on") << true << false << 0x8001;
        QTest::newRow("auto-repeat off") << false << false << 0x8000;
        QTest::newRow("auto-repeat off for keypad +") << true << true << 0x8000;
    }
    void heldKeyIsPressedAgainWhileTheServerRepeatsIt()
    {
        QFETCH(bool, repeatOn);
        QFETCH(bool, repeatOffForTheKey);
        QFETCH(int, atLaterTicks);
        const QString keycode = QString::number(keypadAddKeycode());
        QVERIFY(keycode != QStringLiteral("0"));
        const auto restore = qScopeGuard([&] { xset({QStringLiteral("r"), keycode}); });
        if (repeatOn)
            QVERIFY(repeatOnAtTestRate());
        if (repeatOffForTheKey)
            QVERIFY(xset({QStringLiteral("-r"), keycode}));

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0x8001);
        // Queried at once again, before the repeat delay: only down.
        QCOMPARE(query(velkor::os::vkAdd), 0x8000);
        for (int tick = 0; tick < 3; ++tick) {
            QTest::qWait(tickMs);
            QCOMPARE(query(velkor::os::vkAdd), atLaterTicks);
        }
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd) & 0x8000, 0);
        QCOMPARE(query(velkor::os::vkAdd), 0);
    }

    // The server repeats only the last key pressed: holding + and then *,
    // only * is pressed again at the next tick, and + stays only down after
    // * is let go.
    void onlyTheLastKeyPressedRepeats()
    {
        QVERIFY(repeatOnAtTestRate());
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0x8001);
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Multiply")}));
        QCOMPARE(query(velkor::os::vkMultiply), 0x8001);
        QTest::qWait(tickMs);
        QCOMPARE(query(velkor::os::vkAdd), 0x8000);
        QCOMPARE(query(velkor::os::vkMultiply), 0x8001);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Multiply")}));
        QTest::qWait(tickMs);
        QCOMPARE(query(velkor::os::vkAdd), 0x8000);
        QCOMPARE(query(velkor::os::vkMultiply) & 0x8000, 0);
    }

    void otherKeysAnswerZero()
    {
        QCOMPARE(query(velkor::os::vkAdd), 0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkSubtract), 0);
        QCOMPARE(query(velkor::os::vkMultiply), 0);
        QCOMPARE(query(vkKeyA), 0);
    }

    // A query of one key leaves the presses of the others for their own query.
    void pressedSinceIsKeptPerKey()
    {
        QVERIFY(xdotool(
            {QStringLiteral("key"), QStringLiteral("KP_Add"), QStringLiteral("KP_Multiply")}));
        QCOMPARE(query(velkor::os::vkSubtract), 0);
        QCOMPARE(query(velkor::os::vkMultiply), 0x0001);
        QCOMPARE(query(velkor::os::vkAdd), 0x0001);
        QCOMPARE(query(velkor::os::vkAdd), 0);
    }

    // A fullscreen game grabs the keyboard; the key still reaches it.
    void seenWhileAnotherClientGrabsTheKeyboard()
    {
        const std::unique_ptr<Program> game = otherClient(true);
        QVERIFY2(game->start(windowName), qPrintable(game->error()));
        QTRY_VERIFY(keyboardGrabbed());

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0x8001);
        QCOMPARE(query(velkor::os::vkAdd), 0x8000);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("KP_Multiply")}));
        QCOMPARE(query(velkor::os::vkAdd), 0);
        QCOMPARE(query(velkor::os::vkMultiply), 0x0001);
    }

    // The keypad + moves to another keycode while the backend runs.
    void followsAChangeOfTheKeyboardMapping()
    {
        const QByteArray display = m_x->display().toLocal8Bit();
        int screen = 0;
        XcbConnection c(xcb_connect(display.constData(), &screen));
        QVERIFY(!xcb_connection_has_error(c.get()));
        const KeyboardMapping mapping = keyboardMapping(c.get());
        const int oldKeycode = mapping.keycodeOf(keysymKpAdd);
        const int newKeycode = mapping.unusedKeycode();
        QVERIFY(oldKeycode && newKeycode);
        const std::vector<xcb_keysym_t> oldRow(mapping.row(oldKeycode),
                                               mapping.row(oldKeycode) + mapping.perKeycode);
        const auto restore = qScopeGuard([&] {
            setKeysyms(c.get(), newKeycode, std::vector<xcb_keysym_t>(oldRow.size(), 0));
            setKeysyms(c.get(), oldKeycode, oldRow);
        });
        QVERIFY(setKeysyms(c.get(), newKeycode, oldRow));
        QVERIFY(setKeysyms(c.get(), oldKeycode, std::vector<xcb_keysym_t>(oldRow.size(), 0)));

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0x8001);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0);
    }

    void lostServerAnswersZero()
    {
        XServer x;
        QVERIFY2(x.isRunning(), qPrintable(x.error()));
        const std::unique_ptr<KeyState> keys = createKeys(x);
        QVERIFY(keys);
        x.stop();
        QCOMPARE(keys->GetAsyncKeyState(velkor::os::vkAdd), 0);
        QCOMPARE(keys->GetAsyncKeyState(velkor::os::vkAdd), 0);
        QVERIFY(!createKeys(x));
    }
};

QTEST_MAIN(KeyStateX11Test)
#include "tst_keystate_x11.moc"
