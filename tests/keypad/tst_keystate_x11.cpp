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
const QString windowName = QStringLiteral("keypad-window");

struct XcbDisconnect
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// The server's keyboard mapping, as the core protocol gives it.
struct KeyboardMapping
{
    // Lowest keycode the server reports; rows of the flat table are numbered from it.
    xcb_keycode_t first = 0;
    // Keysyms per keycode; stays 0 when the mapping reply failed, leaving the table empty.
    int perKeycode = 0;
    // One row of perKeycode keysyms per keycode, laid out one row after another.
    std::vector<xcb_keysym_t> keysyms;

    // Guards the division when perKeycode is 0. For example, 992 keysyms at 4 per keycode give 248
    // keycodes.
    int keycodeCount() const { return perKeycode ? int(keysyms.size()) / perKeycode : 0; }
    const xcb_keysym_t* row(int keycode) const
    {
        // The caller must pass a keycode from first up to first plus keycodeCount. For example,
        // with first 8 and perKeycode 4, keycode 38's row starts at index (38 - 8) * 4 = 120.
        return keysyms.data() + (keycode - first) * perKeycode;
    }
    int keycodeOf(xcb_keysym_t keysym) const
    {
        // Scans the flat table and maps an index back to its row. With perKeycode 4, index 10 is
        // row 2, so the result is first + 2. The first match wins.
        for (int k = 0; k < int(keysyms.size()); ++k)
            if (keysyms[std::size_t(k)] == keysym)
                return first + k / perKeycode;
        // A result of 0 means the keysym was not found; the mapping test checks for it.
        return 0;
    }
    int unusedKeycode() const
    {
        // Walks from the highest keycode down and takes the first row whose keysyms are all 0.
        for (int i = keycodeCount() - 1; i >= 0; --i) {
            const xcb_keysym_t* syms = row(first + i);
            if (std::all_of(syms, syms + perKeycode, [](xcb_keysym_t s) { return s == 0; }))
                return first + i;
        }
        return 0;
    }
};

// Reads the whole keycode range in one request. The count min to max inclusive is cast to 8 bits;
// for example, 8..255 gives 248.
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
    // On a failed reply the mapping stays empty, so keycodeOf and unusedKeycode both return 0.
    if (!reply)
        return mapping;
    mapping.perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    mapping.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return mapping;
}

bool setKeysyms(xcb_connection_t* c, int keycode, const std::vector<xcb_keysym_t>& keysyms)
{
    // The checked request lets xcb_request_check wait for the server's answer. A null error means
    // the server accepted the new row for this one keycode.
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

    // The QByteArray holds the display string until the call returns. A null result means the
    // backend could not be built, which lostServerAnswersZero expects after the server stops.
    std::unique_ptr<KeyState> createKeys(const XServer& x) const
    {
        const QByteArray display = x.display().toLocal8Bit();
        return velkor::os::createSystemKeyState(display.constData());
    }

    // Another X client's window; it grabs the keyboard too when asked.
    std::unique_ptr<Program> otherClient(bool grabKeyboard) const
    {
        auto window =
            std::make_unique<Program>(*m_x, QDir::tempPath(), QStringLiteral(KEYPAD_WINDOW_BINARY));
        // The environment value has to be set before the caller starts the program.
        if (grabKeyboard)
            window->setEnvironmentValue(QStringLiteral("KEYPAD_WINDOW_GRAB"), QStringLiteral("1"));
        return window;
    }

    bool xdotool(const QStringList& args) const { return m_x->xdotool(args).ok(); }

    std::uint16_t query(int virtualKey)
    {
        // Only the low 16 bits are compared. The cases expect 0x8000 while the key is down and
        // 0x0001 when it was pressed since the last query of that key.
        return std::uint16_t(m_keys->GetAsyncKeyState(virtualKey));
    }

    // Whether some client other than the tests holds the keyboard.
    bool keyboardGrabbed() const
    {
        const QByteArray display = m_x->display().toLocal8Bit();
        int screen = 0;
        // A fresh connection makes the test's own grab attempt. If the grab succeeds, the
        // connection closes at return and X releases the grab, so the check leaves nothing behind.
        XcbConnection c(xcb_connect(display.constData(), &screen));
        // A connection error answers false, so QTRY_VERIFY keeps retrying.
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
        // Column names must match the QFETCH names in the data-driven cases.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("keypad +") << QStringLiteral("KP_Add") << velkor::os::vkAdd;
        QTest::newRow("keypad -") << QStringLiteral("KP_Subtract") << velkor::os::vkSubtract;
        QTest::newRow("keypad *") << QStringLiteral("KP_Multiply") << velkor::os::vkMultiply;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One server, one front client and one backend serve every case. Each is verified before
        // the next one is built on it.
        m_x = std::make_unique<XServer>();
        QVERIFY2(m_x->isRunning(), qPrintable(m_x->error()));
        m_front = otherClient(false);
        QVERIFY2(m_front->start(windowName), qPrintable(m_front->error()));
        m_keys = createKeys(*m_x);
        QVERIFY2(m_keys, "no key state on the X server");
    }

    void init()
    {
        // Each case starts with the other client in front, no key down and no
        // press left over from the case before.
        QVERIFY(m_front->focus());
        // Releases any key a case left held, such as KP_Add in otherKeysAnswerZero.
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add"),
                         QStringLiteral("KP_Subtract"), QStringLiteral("KP_Multiply")}));
        // Querying each key consumes a press left from the case before, so every case starts at 0.
        for (int vk : {velkor::os::vkAdd, velkor::os::vkSubtract, velkor::os::vkMultiply})
            query(vk);
    }

    void heldKeyIsPressedOnceThenDown_data() { addKeys(); }
    void heldKeyIsPressedOnceThenDown()
    {
        QFETCH(QString, key);
        QFETCH(int, virtualKey);
        QVERIFY(xdotool({QStringLiteral("keydown"), key}));
        // The first query reports down plus pressed; that query clears the pressed bit, so the
        // second query shows only 0x8000.
        QCOMPARE(query(virtualKey), 0x8001);
        QCOMPARE(query(virtualKey), 0x8000);
        QVERIFY(xdotool({QStringLiteral("keyup"), key}));
        QCOMPARE(query(virtualKey), 0);
    }

    void tapBetweenQueriesIsPressedNotDown_data() { addKeys(); }
    void tapBetweenQueriesIsPressedNotDown()
    {
        QFETCH(QString, key);
        QFETCH(int, virtualKey);
        // A tap is a press and a release before any query, so only the pressed bit is set, and one
        // query clears it.
        QVERIFY(xdotool({QStringLiteral("key"), key}));
        QCOMPARE(query(virtualKey), 0x0001);
        QCOMPARE(query(virtualKey), 0);
    }

    void otherKeysAnswerZero()
    {
        // Confirms that init left the key clear.
        QCOMPARE(query(velkor::os::vkAdd), 0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        // KP_Add stays held, and it must not show up in the other keys' answers.
        QCOMPARE(query(velkor::os::vkSubtract), 0);
        QCOMPARE(query(velkor::os::vkMultiply), 0);
        QCOMPARE(query(vkKeyA), 0);
    }

    // A query of one key leaves the presses of the others for their own query.
    void pressedSinceIsKeptPerKey()
    {
        QVERIFY(xdotool(
            {QStringLiteral("key"), QStringLiteral("KP_Add"), QStringLiteral("KP_Multiply")}));
        // This query must not consume the presses already recorded for the other two keys.
        QCOMPARE(query(velkor::os::vkSubtract), 0);
        QCOMPARE(query(velkor::os::vkMultiply), 0x0001);
        QCOMPARE(query(velkor::os::vkAdd), 0x0001);
        QCOMPARE(query(velkor::os::vkAdd), 0);
    }

    // A fullscreen game grabs the keyboard; the key still reaches it.
    void seenWhileAnotherClientGrabsTheKeyboard()
    {
        // The grabbing client stays alive until the end of the case.
        const std::unique_ptr<Program> game = otherClient(true);
        QVERIFY2(game->start(windowName), qPrintable(game->error()));
        // The client's grab happens asynchronously, so the test polls until another client holds
        // the keyboard.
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
        // A 0 means either KP_Add is unmapped or no free keycode exists.
        QVERIFY(oldKeycode && newKeycode);
        const std::vector<xcb_keysym_t> oldRow(mapping.row(oldKeycode),
                                               mapping.row(oldKeycode) + mapping.perKeycode);
        // Declared before the mapping changes, so the old layout comes back on any exit, including
        // a failed QVERIFY.
        const auto restore = qScopeGuard([&] {
            setKeysyms(c.get(), newKeycode, std::vector<xcb_keysym_t>(oldRow.size(), 0));
            setKeysyms(c.get(), oldKeycode, oldRow);
        });
        // Copies the row to the free keycode first, then blanks the old one. After that, xdotool's
        // KP_Add goes out on the new keycode, and the backend must follow it.
        QVERIFY(setKeysyms(c.get(), newKeycode, oldRow));
        QVERIFY(setKeysyms(c.get(), oldKeycode, std::vector<xcb_keysym_t>(oldRow.size(), 0)));

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0x8001);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("KP_Add")}));
        QCOMPARE(query(velkor::os::vkAdd), 0);
    }

    void lostServerAnswersZero()
    {
        // A separate server, so stopping it leaves m_x and the shared backend untouched.
        XServer x;
        QVERIFY2(x.isRunning(), qPrintable(x.error()));
        const std::unique_ptr<KeyState> keys = createKeys(x);
        QVERIFY(keys);
        x.stop();
        QCOMPARE(keys->GetAsyncKeyState(velkor::os::vkAdd), 0);
        // A second query after the loss still answers 0.
        QCOMPARE(keys->GetAsyncKeyState(velkor::os::vkAdd), 0);
        QVERIFY(!createKeys(x));
    }
};

// The moc include after it is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(KeyStateX11Test)
#include "tst_keystate_x11.moc"
