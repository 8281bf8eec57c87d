#pragma once

#include "platform/os/files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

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

// Writes all of bytes to an open file from its current position, and counts
// what went in written: 0 or the system's error code. `write(data, count,
// error)` is one write of the system: the number of bytes written, or -1
// with the system's error code in error; a write of nothing fails with
// stalled, since the disk then takes no more.
template <typename Write>
int writeWhole(std::string_view bytes, std::uint64_t& written, int stalled, Write write)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    written = 0;
    // A short write is not an error by itself; the next write says why.
    while (left > 0) {
        int error = 0;
        const long long done = write(data, left, error);
        if (done < 0)
            return error;
        if (done == 0)
            return stalled;
        data += done;
        left -= static_cast<std::size_t>(done);
        written += static_cast<std::uint64_t>(done);
    }
    return 0;
}

} // namespace velkor::os
