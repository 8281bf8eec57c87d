/*
 * Holds the in-memory registry in two maps. m_keys maps each key's id to its rights and values,
 * where the id is the root's decimal number followed by the backslash-joined lower-case path.
 * m_open maps each handle given out to one of those ids. setValue and grantAccess build the tree,
 * creating a key and every key above it. Readers open a key to get a handle, query values through
 * that handle or straight through a root, and close it.
 */
#include "platform/backends/registry_hive.h"

#include <algorithm>
#include <cstring>

namespace velkor::os {

namespace {
constexpr long errorInvalidHandle = 6;
constexpr long errorInvalidParameter = 87;

// The predefined roots, HKEY_CLASSES_ROOT (0x80000000) to HKEY_CURRENT_CONFIG.
bool isRoot(RegKey key)
{
    return key >= 0x80000000u && key <= 0x80000005u;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        // Only ASCII letters are folded. Other bytes, including those of UTF-8 characters, pass
        // through unchanged, so names that differ only in non-ASCII case stay distinct.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

std::string below(const std::string& id, std::string_view path)
{
    // An empty path names the key itself. Otherwise the lower-cased path follows a backslash: root
    // id "2147483650" with path "Software\X" gives "2147483650\software\x".
    return path.empty() ? id : id + '\\' + lowerCase(path);
}
} // namespace

std::string RegistryHive::keyId(RegKey root, std::string_view path)
{
    return below(std::to_string(root), path);
}

RegistryHive::Key& RegistryHive::ensureKey(RegKey root, std::string_view path)
{
    // A key exists only with all the keys above it.
    const std::string id = keyId(root, path);
    // Each backslash ends the id of an ancestor, so "R\a\b" first adds "R" and "R\a" with default
    // rights. try_emplace leaves ancestors that already exist, and their rights, untouched.
    for (std::size_t at = id.find('\\'); at != std::string::npos; at = id.find('\\', at + 1))
        m_keys.try_emplace(id.substr(0, at));
    return m_keys[id];
}

void RegistryHive::setValue(RegKey root, std::string_view path, std::string_view name,
                            std::uint32_t type, Bytes data)
{
    // The name is lowered too, so "Path" and "PATH" replace each other.
    ensureKey(root, path).values[lowerCase(name)] = Value{type, std::move(data)};
}

void RegistryHive::grantAccess(RegKey root, std::string_view path, std::uint32_t access)
{
    ensureKey(root, path).granted = access;
}

RegistryHive::Bytes RegistryHive::stringData(std::string_view text, bool terminatingZero)
{
    Bytes data(text.begin(), text.end());
    if (terminatingZero)
        data.push_back(0);
    return data;
}

RegistryHive::Bytes RegistryHive::dwordData(std::uint32_t number)
{
    // Least significant byte first: 0x12345678 becomes 78 56 34 12.
    return {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
}

bool RegistryHive::resolve(RegKey handle, std::string& id) const
{
    if (isRoot(handle)) {
        id = std::to_string(handle);
        return true;
    }
    const auto open = m_open.find(handle);
    if (open == m_open.end())
        return false;
    id = open->second;
    return true;
}

long RegistryHive::RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t /*options*/,
                                 std::uint32_t access, RegKey* result)
{
    std::string id;
    if (!result)
        return errorInvalidParameter;
    *result = 0;
    if (!resolve(root, id))
        return errorInvalidHandle;
    // A null subKey counts as empty, which reopens the handle's own key under a new handle.
    id = below(id, subKey ? std::string_view(subKey) : std::string_view());
    const auto key = m_keys.find(id);
    // A root opens even with nothing stored under it, but only when no subkey is named. Rights are
    // checked only on stored keys, and any asked-for bit outside granted fails: keyRead on a key
    // granted keyRead succeeds, but adding any write bit fails.
    if (key == m_keys.end()) {
        // The roots themselves always open.
        if (!isRoot(root) || (subKey && *subKey))
            return errorFileNotFound;
    } else if ((access & ~key->second.granted) != 0) {
        return errorAccessDenied;
    }
    *result = m_nextHandle;
    m_nextHandle += 4;
    m_open.emplace(*result, id);
    return errorSuccess;
}

long RegistryHive::RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                                    std::uint32_t* type, unsigned char* data, std::uint32_t* size)
{
    const auto open = m_open.find(key);
    // Roots can be queried without opening; their id then comes from the root's number.
    if (open == m_open.end() && !isRoot(key))
        return errorInvalidHandle;
    // A non-null reserved, or a buffer without a size, is refused before any lookup.
    if (reserved || (data && !size))
        return errorInvalidParameter;
    const auto found = m_keys.find(open != m_open.end() ? open->second : std::to_string(key));
    if (found == m_keys.end())
        return errorFileNotFound;
    const auto value = found->second.values.find(lowerCase(valueName ? valueName : ""));
    if (value == found->second.values.end())
        return errorFileNotFound;

    const Value& v = value->second;
    const auto length = static_cast<std::uint32_t>(v.data.size());
    if (type)
        *type = v.type;
    // With too small a buffer nothing is copied and size reports the length needed: a 10-byte
    // value with *size 4 returns errorMoreData and sets *size to 10. With data null, only the type
    // and size are reported.
    if (data && *size < length) {
        *size = length;
        return errorMoreData;
    }
    if (data && length > 0)
        std::memcpy(data, v.data.data(), length);
    if (size)
        *size = length;
    return errorSuccess;
}

long RegistryHive::RegCloseKey(RegKey key)
{
    if (isRoot(key))
        return errorSuccess;
    // A second close of the same handle fails, because erase then removes nothing.
    return m_open.erase(key) == 1 ? errorSuccess : errorInvalidHandle;
}

} // namespace velkor::os
