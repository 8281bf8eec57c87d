#include "platform/widgets/desktopkeystate.h"

#include <QGuiApplication>

#include <cstdio>

namespace velkor::platform {

std::unique_ptr<os::KeyState> createDesktopKeyState()
{
    const QString platform = QGuiApplication::platformName();
    std::unique_ptr<os::KeyState> keys;
    // Other platforms (offscreen, wayland) have no desktop-wide key source,
    // even where the system backend could reach an X server of its own.
    if (platform == QLatin1String("xcb") || platform == QLatin1String("windows"))
        keys = os::createSystemKeyState();
    if (!keys) {
        // Said once per run, however many windows ask.
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "velkor: keypad switching is unavailable on the \"%s\" display\n",
                         qPrintable(platform));
        }
        keys = std::make_unique<os::NoKeyState>();
    }
    return keys;
}

} // namespace velkor::platform
