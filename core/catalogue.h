#pragma once

#include <QString>

#include <array>

namespace velkor::core {

inline constexpr int mapCount = 16;

// The map keys in catalogue order; the keypad steps through them in this order.
inline constexpr std::array<const char*, mapCount> mapKeys = {
    "battleaxe",   "berlin",     "bocage",  "bulge", "el_alamein",    "gazala",
    "guadalcanal", "iwo_jima",   "kharkov", "kursk", "market_garden", "midway",
    "omaha",       "stalingrad", "tobruk",  "wake",
};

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
