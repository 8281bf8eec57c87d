/*
 * Picks the desktop-wide key source: the system one only on Qt's xcb and windows platforms,
 * otherwise NoKeyState, which reports every key as up.
 */
#include "keyboard.h"

#include <QGuiApplication>

#include <cstdio>

namespace velkor::platform {

std::unique_ptr<KeyState> createDesktopKeyState()
{
    const QString platform = QGuiApplication::platformName();
    std::unique_ptr<KeyState> keys;
    if (platform == QLatin1String("xcb") || platform == QLatin1String("windows"))
        keys = createSystemKeyState();
    // This check also catches createSystemKeyState returning null on those platforms; a warning
    // goes to stderr.
    if (!keys) {
        std::fprintf(stderr, "velkor: keypad switching is unavailable on the \"%s\" display\n",
                     qPrintable(platform));
        keys = std::make_unique<NoKeyState>();
    }
    return keys;
}

} // namespace velkor::platform
