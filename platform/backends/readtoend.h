#pragma once

#include "platform/os/files.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace velkor::os {

// Reads an open file to its end into bytes, starting from the size the
// system gave but never past maxSize, whatever the size said: the file may
// grow or shrink while it is read. `read(buffer, room, error)` is one read of
// the system: the number of bytes read, 0 at the end, or -1 with the
// system's error code in error.
template <typename Read>
FileStatus readToEnd(std::string& bytes, std::uint64_t size, std::uint64_t maxSize, Read read)
{
    bytes.resize(static_cast<std::size_t>(std::min(size, maxSize + 1)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxSize) {
                bytes.clear();
                return {FileStatus::TooLarge, 0};
            }
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(maxSize + 1, bytes.size() + 4096)));
        }
        int error = 0;
        const long long got = read(bytes.data() + filled, bytes.size() - filled, error);
        if (got < 0) {
            bytes.clear();
            return {FileStatus::System, error};
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return {};
}

} // namespace velkor::os
