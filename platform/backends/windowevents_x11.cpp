#include "platform/os/windowevents.h"

#include <xcb/xcb.h>

namespace velkor::os {

bool isWindowDestroyed(std::string_view eventType, const void* message, std::uintptr_t window)
{
    // Qt's X11 platform hands on each event of its connection as it came.
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that another client sent.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    return static_cast<const xcb_destroy_notify_event_t*>(message)->window == window;
}

bool x11DisplayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace velkor::os
