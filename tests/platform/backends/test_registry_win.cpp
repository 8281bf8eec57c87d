// The advapi32 registry backend against the system's real registry, held to
// the same table of cases as the in-memory hive: the test writes the table's
// values below a key of HKEY_CURRENT_USER with advapi32 itself, reads each
// case through the backend and removes the key again.

#include "platform/os/registry.h"
#include "tests/support/check.h"
#include "tests/support/registrycontract.h"

#include <cstdint>
#include <string>
#include <windows.h>

using namespace velkor::os;
using namespace velkor::testsupport;

namespace {

// The two places the About box's launcher asks for (about/sysinfo.h, which
// this Qt-free test cannot include).
constexpr char msinfoKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr char msinfoValue[] = "PATH";
constexpr char toolsLocationKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr char toolsLocationValue[] = "MSINFO";

// Removes the test key and, when nothing else is in it, the key above it.
void removeTestKey()
{
    ::RegDeleteKeyA(HKEY_CURRENT_USER, registryTestKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, registryTestParentKey);
}

bool writeValues()
{
    removeTestKey(); // a value left by an older run must not be found
    HKEY key = nullptr;
    if (!CHECK_EQ("create the test key",
                  ::RegCreateKeyExA(HKEY_CURRENT_USER, registryTestKey, 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)) {
        return false;
    }
    bool written = true;
    for (const RegistryValue& value : registryValues()) {
        // Windows counts a string's terminating zero itself when the byte
        // after the data is zero; a non-zero byte there keeps a string that
        // is stored without its zero as it is.
        const std::string bytes = value.data + 'x';
        written = CHECK_EQ(value.name,
                           ::RegSetValueExA(key, value.name, 0, value.type,
                                            reinterpret_cast<const BYTE*>(bytes.data()),
                                            static_cast<DWORD>(value.data.size())),
                           ERROR_SUCCESS) &&
                  written;
    }
    ::RegCloseKey(key);
    return written;
}

void checkCases(Registry& registry)
{
    for (const RegistryCase& c : registryCases()) {
        const RegistryRead read =
            readRegistryValue(registry, registryTestRoot, c.key, c.value, c.bufferSize);
        CHECK_EQ(c.name, read.open, c.open);
        CHECK_EQ(c.name, read.query, c.query);
        CHECK_EQ(c.name, read.close, c.open == errorSuccess ? errorSuccess : -1L);
        CHECK_EQ(c.name, read.type, c.type);
        CHECK_EQ(c.name, read.size, c.size);
        if (c.query == errorSuccess) {
            CHECK_EQ(c.name, read.bytes(c.data.size()), c.data);
            CHECK(c.name, read.zeroFrom(c.data.size()));
        }
    }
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
    const RegistryRead first =
        readRegistryValue(registry, hkeyLocalMachine, msinfoKey, msinfoValue);
    CHECK_EQ("first place", first.open, errorSuccess);
    CHECK_EQ("first place", first.query, errorFileNotFound);
    CHECK_EQ("first place", first.close, errorSuccess);
    const RegistryRead second =
        readRegistryValue(registry, hkeyLocalMachine, toolsLocationKey, toolsLocationValue);
    CHECK_EQ("second place", second.open, errorFileNotFound);
}

} // namespace

int main()
{
    const std::unique_ptr<Registry> registry = createSystemRegistry();
    if (!CHECK("system registry", registry != nullptr)) {
        return finish();
    }
    if (writeValues()) {
        checkCases(*registry);
    }
    removeTestKey();
    checkLauncherPlaces(*registry);
    return finish();
}
