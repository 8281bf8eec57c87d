#pragma once

// What reading a registry value gives through the three registry functions,
// as one table for every registry the System Info launcher may read: the
// in-memory hive on Linux and advapi32 under Wine or Windows (both in
// tests/platform/backends). Plain C++ without Qt, so that both builds
// compile it.
//
// A test first writes registryValues() below registryTestKey, each as its raw
// bytes with its type code, then reads each case with readRegistryValue() and
// checks every field of the result against the case.

#include "platform/os/registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::testsupport {

// HKEY_CURRENT_USER, which an ordinary user may write to.
inline constexpr os::RegKey registryTestRoot = 0x80000001u;
inline constexpr char registryTestKey[] = "Software\\Velkor\\Registry Tests";
inline constexpr char registryTestParentKey[] = "Software\\Velkor";
inline constexpr std::uint32_t regBinary = 3;
// The launcher's buffer size.
inline constexpr std::uint32_t registryBufferSize = 1024;

struct RegistryValue
{
    const char* name;
    std::uint32_t type;
    std::string data;
};

// Where the tool may be; 42 characters, 43 bytes with the terminating zero.
inline const std::string registryToolPath = "C:\\Program Files\\Velkor Tools\\msinfo32.exe";

inline const std::vector<RegistryValue>& registryValues()
{
    static const std::vector<RegistryValue> values = {
        {"text", os::regSz, registryToolPath + '\0'},
        {"number", os::regDword, std::string("\x02\x01\x00\x00", 4)},
        {"empty", os::regSz, std::string(1, '\0')},
        {"nodata", regBinary, std::string()},
        {"nodatastring", os::regSz, std::string()},
        {"fits", os::regSz, std::string(1023, 'a') + '\0'},
        {"unterminated", os::regSz, std::string(1024, 'x')},
        {"full", os::regSz, std::string(1024, 'a') + '\0'},
        {"long", os::regSz, std::string(2000, 'a') + '\0'},
    };
    return values;
}

// One read and what it gives. The statuses are those of the three functions
// (-1 where a function is not called: no query or close after a failed
// open); type and size are what the query leaves in its arguments, which
// start at 0 and at the buffer size.
struct RegistryCase
{
    const char* name;
    std::string key; // below registryTestRoot
    const char* value;
    std::uint32_t bufferSize;
    long open;
    long query;
    std::uint32_t type;
    std::uint32_t size;
    // After a successful query: the buffer's first bytes; the bytes after
    // them keep the zeros the buffer was filled with.
    std::string data;
};

inline const std::vector<RegistryCase>& registryCases()
{
    using namespace os;
    const std::string key = registryTestKey;
    const std::string text = registryToolPath + '\0';
    const auto textSize = static_cast<std::uint32_t>(text.size());
    static const std::vector<RegistryCase> cases = {
        {"string with its terminating zero", key, "text", registryBufferSize, errorSuccess,
         errorSuccess, regSz, textSize, text},
        {"key path and value name in other case", "SOFTWARE\\velkor\\REGISTRY tests", "TEXT",
         registryBufferSize, errorSuccess, errorSuccess, regSz, textSize, text},
        {"buffer exactly the value's size", key, "text", textSize, errorSuccess, errorSuccess,
         regSz, textSize, text},
        // Too small a buffer: the size says what it takes.
        {"buffer one byte short", key, "text", textSize - 1, errorSuccess, errorMoreData, regSz,
         textSize, ""},
        {"number, least significant byte first", key, "number", registryBufferSize, errorSuccess,
         errorSuccess, regDword, 4, std::string("\x02\x01\x00\x00", 4)},
        {"empty string: only its zero", key, "empty", registryBufferSize, errorSuccess,
         errorSuccess, regSz, 1, std::string(1, '\0')},
        {"value with no data bytes", key, "nodata", registryBufferSize, errorSuccess, errorSuccess,
         regBinary, 0, ""},
        {"string with no data bytes", key, "nodatastring", registryBufferSize, errorSuccess,
         errorSuccess, regSz, 0, ""},
        {"1023 characters and the zero fit", key, "fits", registryBufferSize, errorSuccess,
         errorSuccess, regSz, 1024, std::string(1023, 'a') + '\0'},
        {"1024 bytes without a zero fit", key, "unterminated", registryBufferSize, errorSuccess,
         errorSuccess, regSz, 1024, std::string(1024, 'x')},
        {"1024 characters and the zero do not fit", key, "full", registryBufferSize, errorSuccess,
         errorMoreData, regSz, 1025, ""},
        {"2000 characters do not fit", key, "long", registryBufferSize, errorSuccess, errorMoreData,
         regSz, 2001, ""},
        {"missing value", key, "absent", registryBufferSize, errorSuccess, errorFileNotFound, 0,
         registryBufferSize, ""},
        {"value of the key below, asked of the key above", registryTestParentKey, "text",
         registryBufferSize, errorSuccess, errorFileNotFound, 0, registryBufferSize, ""},
        {"missing key", key + "\\Absent", "text", registryBufferSize, errorFileNotFound, -1, 0, 0,
         ""},
    };
    return cases;
}

struct RegistryRead
{
    long open = -1;
    long query = -1;
    long close = -1;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::vector<unsigned char> buffer;

    // The first bytes of the buffer, as text.
    std::string bytes(std::size_t count) const
    {
        return {reinterpret_cast<const char*>(buffer.data()),
                count < buffer.size() ? count : buffer.size()};
    }
    // Whether every byte from the given one on is still zero.
    bool zeroFrom(std::size_t first) const
    {
        for (std::size_t i = first; i < buffer.size(); ++i) {
            if (buffer[i] != 0) {
                return false;
            }
        }
        return true;
    }
};

// Reads a value the way the System Info launcher does: open the key for the
// given rights (reading, by default), query into a buffer of the given size
// filled with zeros, close.
inline RegistryRead readRegistryValue(os::Registry& registry, os::RegKey root,
                                      const std::string& key, const char* value,
                                      std::uint32_t bufferSize = registryBufferSize,
                                      std::uint32_t access = os::keyRead)
{
    RegistryRead read;
    os::RegKey opened = 0;
    read.open = registry.RegOpenKeyExA(root, key.c_str(), 0, access, &opened);
    if (read.open != os::errorSuccess) {
        return read;
    }
    read.buffer.assign(bufferSize, 0);
    read.size = bufferSize;
    read.query = registry.RegQueryValueExA(opened, value, nullptr, &read.type, read.buffer.data(),
                                           &read.size);
    read.close = registry.RegCloseKey(opened);
    return read;
}

} // namespace velkor::testsupport
