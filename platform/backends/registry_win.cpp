#include "platform/os/registry.h"

#include <cstdint>
#include <windows.h>

namespace velkor::os {

namespace {

// The launcher holds a root as its 32-bit handle value (0x80000002). The
// system's own roots are that value sign-extended, as HKEY_LOCAL_MACHINE is
// defined; open keys are passed back unchanged.
HKEY toHkey(RegKey key)
{
    if (key >= 0x80000000u && key <= 0x800000FFu) {
        const auto root = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
        return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(root));
    }
    return reinterpret_cast<HKEY>(key);
}

class WindowsRegistry final : public Registry
{
public:
    long RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t options, std::uint32_t access,
                       RegKey* result) override
    {
        HKEY opened = nullptr;
        const LONG status = ::RegOpenKeyExA(toHkey(root), subKey, options, access, &opened);
        if (result != nullptr) {
            *result = reinterpret_cast<RegKey>(opened);
        }
        return status;
    }

    long RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                          std::uint32_t* type, unsigned char* data, std::uint32_t* size) override
    {
        // DWORD is unsigned long here, not std::uint32_t: go through copies.
        DWORD reservedCopy = reserved != nullptr ? *reserved : 0;
        DWORD typeCopy = type != nullptr ? *type : 0;
        DWORD sizeCopy = size != nullptr ? *size : 0;
        const LONG status = ::RegQueryValueExA(
            toHkey(key), valueName, reserved != nullptr ? &reservedCopy : nullptr,
            type != nullptr ? &typeCopy : nullptr, data, size != nullptr ? &sizeCopy : nullptr);
        if (type != nullptr) {
            *type = typeCopy;
        }
        if (size != nullptr) {
            *size = sizeCopy;
        }
        return status;
    }

    long RegCloseKey(RegKey key) override { return ::RegCloseKey(toHkey(key)); }
};

} // namespace

std::unique_ptr<Registry> createSystemRegistry()
{
    return std::make_unique<WindowsRegistry>();
}

} // namespace velkor::os
