#include "platform/backends/registry_hive.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velkor::os {

namespace {
// Where Windows registers the full path of its system information tool: the
// first place the About box's System Info button looks (about/sysinfo.h;
// tests/platform/backends checks that the two agree).
constexpr char systemInfoToolKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr char systemInfoToolValue[] = "PATH";

// Desktop programs that show what the machine is and what it runs, the most
// complete first: KDE's Info Center, HardInfo (both generations) and CPU-X.
constexpr std::string_view systemInfoPrograms[] = {"kinfocenter", "hardinfo2", "hardinfo", "cpu-x"};

bool isProgram(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::is_regular_file(status))
        return false;
    constexpr fs::perms anyExecute =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (status.permissions() & anyExecute) != fs::perms::none;
}

// The full path of the program in the first folder on PATH that holds it,
// or empty. Only absolute folders count: an empty or relative entry stands
// for (a folder below) the current one, which is the map folder, where a
// program of that name is nothing the system installed.
std::string findOnPath(std::string_view program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string_view dirs(path);
    for (;;) {
        const std::size_t colon = dirs.find(':');
        const std::filesystem::path dir(dirs.substr(0, colon));
        if (dir.is_absolute() && isProgram(dir / program))
            return (dir / program).lexically_normal().string();
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}
} // namespace

std::unique_ptr<Registry> createSystemRegistry()
{
    // Only the first place the System Info launcher looks is filled in: the
    // full path of the desktop's system information program. No one writes
    // here, so the key opens for reading only.
    auto hive = std::make_unique<RegistryHive>();
    for (const std::string_view program : systemInfoPrograms) {
        const std::string found = findOnPath(program);
        if (found.empty())
            continue;
        hive->setValue(hkeyLocalMachine, systemInfoToolKey, systemInfoToolValue, regSz,
                       RegistryHive::stringData(found));
        hive->grantAccess(hkeyLocalMachine, systemInfoToolKey, keyRead);
        break;
    }
    return hive;
}

} // namespace velkor::os
