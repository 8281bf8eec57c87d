#pragma once

#include <cstddef>
#include <string_view>

namespace velkor::os {

// A save that replaces a file writes the new notes under a temporary name
// beside it first: a prefix, the file's name, ".velkor-", a run of
// characters that makes the name its own, and ".tmp". A save cut short by a
// kill or a power cut leaves that file behind; the next save of the same
// file removes it, and nothing else: the mark in the name tells this
// program's files from the user's own (a ".notes.txt.backup01.tmp" stays).

// The mark, after the file's name.
inline constexpr char saveTemporaryMark[] = ".velkor-";

// Whether `entry` is such a name for the file `name`, its run of
// characters between minRun and maxRun long and each one `inRun`.
template <typename Char>
bool isSaveTemporary(std::basic_string_view<Char> entry, std::basic_string_view<Char> name,
                     Char prefix, std::size_t minRun, std::size_t maxRun, bool (*inRun)(Char))
{
    constexpr Char tmp[] = {Char('.'), Char('t'), Char('m'), Char('p')};
    const std::basic_string_view<Char> suffix(tmp, 4);
    constexpr std::size_t markSize = sizeof saveTemporaryMark - 1;
    if (entry.size() < 1 + name.size() + markSize + suffix.size() || entry.front() != prefix ||
        entry.substr(1, name.size()) != name)
        return false;
    for (std::size_t i = 0; i < markSize; ++i) {
        if (entry[1 + name.size() + i] != Char(saveTemporaryMark[i]))
            return false;
    }
    std::basic_string_view<Char> run = entry.substr(1 + name.size() + markSize);
    if (run.size() < suffix.size() || run.substr(run.size() - suffix.size()) != suffix)
        return false;
    run.remove_suffix(suffix.size());
    if (run.size() < minRun || run.size() > maxRun)
        return false;
    for (const Char ch : run) {
        if (!inRun(ch))
            return false;
    }
    return true;
}

// How long ago such a file must have been written last before a save takes
// it for a left-over: younger, it may be another running program's save.
inline constexpr long long leftOverSeconds = 60;

} // namespace velkor::os
