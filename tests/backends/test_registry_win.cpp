// The advapi32 registry backend against the system's real registry. The
// values below the test key are written beforehand with the system's own
// `reg add` (registry-values.cmake); argv[1] names that key below
// HKEY_CURRENT_USER.

#include "check.h"
#include "registry_hive.h"

#include <array>
#include <cstdint>
#include <string>
#include <windows.h>

using namespace velkor::platform;

namespace {

constexpr RegKey hkeyCurrentUser = 0x80000001u;
constexpr std::uint32_t regBinary = 3;
constexpr std::uint32_t bufferSize = 1024;

// What one read gives, following the System Info launcher's steps: open for
// reading, query into a 1024-byte buffer filled with zeros, close.
struct Read
{
    long open = -1;
    long query = -1;
    long close = -1;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::array<unsigned char, bufferSize> buffer{};
};

Read readValue(Registry& registry, RegKey root, const std::string& key, const char* value)
{
    Read read;
    RegKey opened = 0;
    read.open = registry.RegOpenKeyExA(root, key.c_str(), 0, keyRead, &opened);
    if (read.open != errorSuccess) {
        return read;
    }
    read.size = bufferSize;
    read.query = registry.RegQueryValueExA(opened, value, nullptr, &read.type, read.buffer.data(),
                                           &read.size);
    read.close = registry.RegCloseKey(opened);
    return read;
}

std::string bytes(const Read& read, std::size_t count)
{
    return {reinterpret_cast<const char*>(read.buffer.data()), count};
}

bool zeroFrom(const Read& read, std::size_t first)
{
    for (std::size_t i = first; i < read.buffer.size(); ++i) {
        if (read.buffer[i] != 0) {
            return false;
        }
    }
    return true;
}

const std::string toolPath = "C:\\Program Files\\Velkor Tools\\msinfo32.exe";

void checkValues(Registry& registry, const std::string& key)
{
    struct Case
    {
        const char* name;
        const char* value;
        long query;
        std::uint32_t type;
        std::uint32_t size;
        std::string data; // the buffer's first bytes after a successful read
    };
    const Case cases[] = {
        {"string with its terminating zero", "text", errorSuccess, regSz,
         std::uint32_t(toolPath.size() + 1), toolPath + '\0'},
        {"value name in other case", "TEXT", errorSuccess, regSz,
         std::uint32_t(toolPath.size() + 1), toolPath + '\0'},
        {"number, least significant byte first", "number", errorSuccess, regDword, 4,
         std::string("\x02\x01\x00\x00", 4)},
        {"empty string: only its zero", "empty", errorSuccess, regSz, 1, std::string(1, '\0')},
        {"value with no data bytes", "nodata", errorSuccess, regBinary, 0, std::string()},
        {"1023 characters fit", "fits", errorSuccess, regSz, 1024, std::string(1023, 'a') + '\0'},
        {"1024 characters do not fit", "full", errorMoreData, regSz, 1025, std::string()},
        {"2000 characters do not fit", "long", errorMoreData, regSz, 2001, std::string()},
        {"missing value", "absent", errorFileNotFound, 0, bufferSize, std::string()},
    };
    for (const Case& c : cases) {
        const Read read = readValue(registry, hkeyCurrentUser, key, c.value);
        if (!CHECK_EQ(c.name, read.open, errorSuccess)) {
            continue;
        }
        CHECK_EQ(c.name, read.query, c.query);
        CHECK_EQ(c.name, read.close, errorSuccess);
        if (c.query == errorFileNotFound) {
            continue;
        }
        // Too long a value still tells its type and the size it needs.
        CHECK_EQ(c.name, read.type, c.type);
        CHECK_EQ(c.name, read.size, c.size);
        if (c.query == errorSuccess) {
            CHECK_EQ(c.name, bytes(read, c.data.size()), c.data);
            CHECK(c.name, zeroFrom(read, c.data.size()));
        }
    }

    // Key paths, like value names, are found without regard to case.
    std::string lowerKey = key;
    for (char& ch : lowerKey) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    CHECK_EQ("key path in other case",
             readValue(registry, hkeyCurrentUser, lowerKey, "number").query, errorSuccess);

    const Read missingKey = readValue(registry, hkeyCurrentUser, key + "\\Absent", "text");
    CHECK_EQ("missing key", missingKey.open, errorFileNotFound);
}

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The two places where the launcher looks for the system information tool,
// below the local-machine root as the launcher passes it (0x80000002).
void checkLauncherPlaces(Registry& registry)
{
    if (!underWine()) {
        std::printf("SKIP launcher places: what they hold depends on the Windows installation\n");
        return;
    }
    // A fresh Wine prefix has the first key without its PATH value and lacks
    // the second key: the launcher shows its message there.
    const Read first =
        readValue(registry, hkeyLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
    CHECK_EQ("first place", first.open, errorSuccess);
    CHECK_EQ("first place", first.query, errorFileNotFound);
    CHECK_EQ("first place", first.close, errorSuccess);
    const Read second = readValue(registry, hkeyLocalMachine,
                                  "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO");
    CHECK_EQ("second place", second.open, errorFileNotFound);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: %s KEY-BELOW-HKEY_CURRENT_USER\n", argv[0]);
        return 2;
    }
    const std::unique_ptr<Registry> registry = createSystemRegistry();
    if (!CHECK("system registry", registry != nullptr)) {
        return velkor::testing::finish();
    }
    checkValues(*registry, argv[1]);
    checkLauncherPlaces(*registry);
    return velkor::testing::finish();
}
