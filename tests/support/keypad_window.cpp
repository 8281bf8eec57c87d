// Another X client for the keypad tests: a small window in the bottom right
// corner of the screen, named "keypad-window", that the tests give the focus,
// as the game would have it. With KEYPAD_WINDOW_GRAB=1 it also grabs the
// keyboard, as a fullscreen game does. It runs until it is ended.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr char windowName[] = "keypad-window";
constexpr int windowWidth = 160;
constexpr int windowHeight = 120;

bool grabKeyboard(xcb_connection_t* c, xcb_window_t window)
{
    // The window must be viewable first: retry for a while after mapping it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (grabbed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

} // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "keypad-window: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(screen->width_in_pixels - windowWidth - 10),
                      static_cast<std::int16_t>(screen->height_in_pixels - windowHeight - 10),
                      windowWidth, windowHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(windowName)), windowName);
    // Test tools find the window by its process.
    xcb_intern_atom_reply_t* pidAtom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    if (pidAtom) {
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom->atom, XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        std::free(pidAtom);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    const char* grab = std::getenv("KEYPAD_WINDOW_GRAB");
    if (grab && std::strcmp(grab, "1") == 0 && !grabKeyboard(c, window)) {
        std::fprintf(stderr, "keypad-window: cannot grab the keyboard\n");
        return 1;
    }

    // Takes the key events it is sent, like any focused client.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c))
        std::free(event);
    xcb_disconnect(c);
    return 0;
}
