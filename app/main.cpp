#include "platform/widgets/desktopkeystate.h"
#include "platform/widgets/runtime.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
    if (!velkor::platform::prepareWindowingPlatform())
        return velkor::platform::Runtime::errorExitStatus;
    velkor::platform::Runtime runtime(argc, argv);
    return runtime.run([] {
        // The key source first, so that no press made while the window is
        // built is missed.
        auto keys = velkor::platform::createDesktopKeyState();
        return std::make_unique<velkor::ui::MainWindow>(std::move(keys));
    });
}
