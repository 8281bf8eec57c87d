#pragma once

#include <QString>

#include <array>
#include <string_view>

namespace velkor::core {

inline constexpr int mapCount = 16;

// The map keys in catalogue order; the keypad steps through them in this order.
inline constexpr std::array<const char*, mapCount> mapKeys = {
    "battleaxe",   "berlin",     "bocage",  "bulge", "el_alamein",    "gazala",
    "guadalcanal", "iwo_jima",   "kharkov", "kursk", "market_garden", "midway",
    "omaha",       "stalingrad", "tobruk",  "wake",
};

// The catalogue index of a map key, or -1 when it is not one.
constexpr int mapIndexOf(std::string_view key)
{
    for (int i = 0; i < mapCount; ++i) {
        if (key == mapKeys[static_cast<std::size_t>(i)])
            return i;
    }
    return -1;
}

// File names built from a map key: bare relative names, resolved against the
// current folder at the moment of use.
inline QString pictureFileName(const QString& key)
{
    return key + QStringLiteral(".gif");
}
inline QString axisNotesFileName(const QString& key)
{
    return QStringLiteral("axis_") + key + QStringLiteral(".txt");
}
inline QString alliedNotesFileName(const QString& key)
{
    return QStringLiteral("allied_") + key + QStringLiteral(".txt");
}

} // namespace velkor::core
