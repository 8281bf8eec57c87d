#pragma once

#include "registry.h"

#include <QString>

#include <functional>
#include <memory>

namespace velkor::about {

// What the System Info button needs from the platform: the registry that
// tells where the system information tool is, the file test, the program
// launch and the message box. Tests give their own.
struct SysInfoServices
{
    std::shared_ptr<platform::Registry> registry;
    // Starts the program at the path, or raises platform::Error.
    std::function<void(const QString& path)> launchProgram;
    // The name of the ordinary file at the path, or an empty text.
    std::function<QString(const QString& path)> fileTest;
    std::function<void(const QString& text)> messageBox;

    // The platform's own services, with the system's registry.
    static SysInfoServices platform();
};

// Appended to the folder read from the second registry place.
inline constexpr char msinfoFileName[] = "\\MSINFO32.EXE";
inline constexpr char sysInfoUnavailable[] = "System Information Is Unavailable At This Time";

// Registry values are read into a buffer of this size; a longer one counts as missing.
inline constexpr std::uint32_t valueBufferSize = 1024;

} // namespace velkor::about
