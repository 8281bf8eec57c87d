#include "keyboard.h"
#include "mainwindow.h"
#include "runtime.h"

int main(int argc, char** argv)
{
    velkor::platform::prepareWindowingPlatform();
    velkor::platform::Runtime runtime(argc, argv);
    return runtime.run([] {
        return std::make_unique<velkor::ui::MainWindow>(velkor::platform::createDesktopKeyState());
    });
}
