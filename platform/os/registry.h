#pragma once

#include <cstdint>
#include <memory>

namespace velkor::os {

// The three registry functions the System Info launcher reads with, with the
// Windows statuses, type codes and sizes. Which keys it asks for is its own
// business (about/sysinfo.h).
using RegKey = std::uintptr_t;

inline constexpr RegKey hkeyLocalMachine = 0x80000002u;
inline constexpr std::uint32_t keyRead = 0x20019;
inline constexpr long errorSuccess = 0;
inline constexpr long errorFileNotFound = 2;
inline constexpr long errorAccessDenied = 5;
inline constexpr long errorMoreData = 234;
inline constexpr std::uint32_t regSz = 1;
inline constexpr std::uint32_t regDword = 4;

class Registry
{
public:
    virtual ~Registry() = default;
    virtual long RegOpenKeyExA(RegKey root, const char* subKey, std::uint32_t options,
                               std::uint32_t access, RegKey* result) = 0;
    virtual long RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* reserved,
                                  std::uint32_t* type, unsigned char* data,
                                  std::uint32_t* size) = 0;
    virtual long RegCloseKey(RegKey key) = 0;
};

// The registry the System Info launcher reads: advapi32 on Windows; elsewhere
// a read-only hive built from the desktop's programs. Never null.
std::unique_ptr<Registry> createSystemRegistry();

} // namespace velkor::os
