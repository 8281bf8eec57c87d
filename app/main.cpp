#include "app/fontwarmup.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
    // First, so that it runs beside all of the application's own start.
    velkor::app::FontWarmup fonts;
    velkor::platform::prepareWindowingPlatform();
    velkor::platform::Runtime runtime(argc, argv);
    return runtime.run([&fonts] {
        // The key source's connection is made while the fonts are still read.
        auto keys = velkor::platform::createDesktopKeyState();
        fonts.wait();
        return std::make_unique<velkor::ui::MainWindow>(std::move(keys));
    });
}
