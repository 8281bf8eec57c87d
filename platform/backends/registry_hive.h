#pragma once

#include "platform/os/registry.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::os {

// A small registry held in memory, read through the three registry functions
// with the statuses, type codes and sizes Windows gives. Whoever builds it
// adds its keys and values; readers can only open, query and close. Key paths
// and value names compare without regard to case, as on Windows.
class RegistryHive final : public Registry
{
public:
    // Rights a key grants unless told otherwise: everything a key can grant.
    static constexpr std::uint32_t keyAllAccess = 0xF003F;

    using Bytes = std::vector<unsigned char>;

    // Adds a value with its type code and raw data, adding its key as needed;
    // a value of the same name is replaced.
    void setValue(RegKey root, std::string_view path, std::string_view name, std::uint32_t type,
                  Bytes data);
    // Lets the key open only for the given rights (keyRead: no write rights;
    // 0: no rights at all); asking for more is refused with errorAccessDenied.
    void grantAccess(RegKey root, std::string_view path, std::uint32_t access);

    // The data of a string value as stored, with or without its terminating zero.
    static Bytes stringData(std::string_view text, bool terminatingZero = true);
    // The data of a 32-bit number, least significant byte first.
    static Bytes dwordData(std::uint32_t number);

    long RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t options, std::uint32_t access,
                       RegKey* result) override;
    long RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                          std::uint32_t* type, unsigned char* data, std::uint32_t* size) override;
    long RegCloseKey(RegKey key) override;

private:
    struct Value
    {
        std::uint32_t type = 0;
        Bytes data;
    };
    struct Key
    {
        std::uint32_t granted = keyAllAccess;
        std::map<std::string, Value> values; // by lower-case name
    };

    // The key's full path from its root, in lower case: the map key of m_keys.
    static std::string keyId(RegKey root, std::string_view path);
    Key& ensureKey(RegKey root, std::string_view path);
    // The full path of a root or an open key, or false for neither.
    bool resolve(RegKey handle, std::string& id) const;

    std::map<std::string, Key> m_keys;
    std::map<RegKey, std::string> m_open; // open handle -> key id
    RegKey m_nextHandle = 0x100;
};

} // namespace velkor::os
