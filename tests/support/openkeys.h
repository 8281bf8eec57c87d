#pragma once

// A registry that passes every call on to another one and counts the keys
// opened through it that are not closed yet, to show that a reader closes
// every key it opens. Plain C++ without Qt.

#include "platform/os/registry.h"

#include <cstddef>
#include <set>

namespace velkor::testsupport {

class KeyCountingRegistry final : public os::Registry
{
public:
    explicit KeyCountingRegistry(os::Registry& registry) : m_registry(registry) {}

    // Keys opened and not closed yet; the roots, which are never opened, are
    // not among them.
    std::size_t openKeyCount() const { return m_open.size(); }

    long RegOpenKeyExA(os::RegKey root, const char* subKey, std::uint32_t options,
                       std::uint32_t access, os::RegKey* result) override
    {
        const long status = m_registry.RegOpenKeyExA(root, subKey, options, access, result);
        if (status == os::errorSuccess && result)
            m_open.insert(*result);
        return status;
    }
    long RegQueryValueExA(os::RegKey key, const char* valueName, std::uint32_t* reserved,
                          std::uint32_t* type, unsigned char* data, std::uint32_t* size) override
    {
        return m_registry.RegQueryValueExA(key, valueName, reserved, type, data, size);
    }
    long RegCloseKey(os::RegKey key) override
    {
        const long status = m_registry.RegCloseKey(key);
        if (status == os::errorSuccess)
            m_open.erase(key);
        return status;
    }

private:
    os::Registry& m_registry;
    std::set<os::RegKey> m_open;
};

} // namespace velkor::testsupport
