#pragma once

#include "platform/os/registry.h"

#include <QString>

#include <functional>
#include <memory>

namespace velkor::about {

// What the System Info launcher needs from the platform: the registry that
// tells where the system information tool is, the file test and the program
// launch. Tests give their own.
struct SysInfoServices
{
    std::shared_ptr<os::Registry> registry;
    // Starts the program at the path, or raises platform::Error.
    std::function<void(const QString& path)> launchProgram;
    // The name of the ordinary file at the path, or an empty text.
    std::function<QString(const QString& path)> fileTest;

    // The platform's own services, with the system's registry.
    static SysInfoServices platform();
};

// Where the system information tool is registered, below the local-machine
// root: first the full path of the tool itself, then the folder it is in.
inline constexpr char msinfoKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr char msinfoValue[] = "PATH";
inline constexpr char toolsLocationKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr char toolsLocationValue[] = "MSINFO";

// Appended to the folder read from the second registry place.
inline constexpr char msinfoFileName[] = "\\MSINFO32.EXE";
inline constexpr char sysInfoUnavailable[] = "System Information Is Unavailable At This Time";

// Registry values are read into a buffer of this size; a longer one counts as missing.
inline constexpr std::uint32_t valueBufferSize = 1024;

// The System Info launcher: finds the system information tool through the
// registry and starts it, or tells the user that it is unavailable. The About
// window's System Info button forwards to it.
class SysInfoLauncher
{
public:
    // How the launcher tells the user something; the About window shows the
    // text in the platform's message box.
    using Tell = std::function<void(const QString& text)>;

    SysInfoLauncher(SysInfoServices services, Tell tell);

    // Looks up the system information tool in the registry and starts it, or
    // says that it is unavailable. Never raises.
    void StartSysInfo();
    // Reads the value SubKeyRef of the key KeyName below KeyRoot into KeyVal
    // as text: a string as it is, a 32-bit number as its decimal text, any
    // other type leaves KeyVal as it was. False, with KeyVal emptied, when the
    // key or value cannot be read or the value does not fit the buffer.
    bool GetKeyValue(os::RegKey KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                     QString& KeyVal);

private:
    SysInfoServices m_services;
    Tell m_tell;
};

} // namespace velkor::about
