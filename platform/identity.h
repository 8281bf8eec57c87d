#pragma once

#include <QString>
#include <cstdint>

namespace velkor::platform {

// The application's title and version, as its version record carries them.
struct Identity
{
    QString title;
    std::int16_t major;
    std::int16_t minor;
    std::int16_t revision;
};

const Identity& identity();

} // namespace velkor::platform
