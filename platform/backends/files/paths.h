#pragma once

#include "platform/os/files.h"

#include <string>
#include <string_view>

namespace velkor::os {

// What both systems' file backends share: a path's folder and name, the
// answers every step gives, and whether a file is still the one a save
// expects.

// The folder of a path, "." for a bare name; separators are the characters
// the system takes for one.
template <typename Char>
std::basic_string<Char> folderOf(const std::basic_string<Char>& path,
                                 std::basic_string_view<Char> separators)
{
    const auto slash = path.find_last_of(separators);
    if (slash == std::basic_string<Char>::npos)
        return {Char('.')};
    return path.substr(0, slash == 0 ? 1 : slash);
}

// The name of a path without its folder.
template <typename Char>
std::basic_string<Char> nameOf(const std::basic_string<Char>& path,
                               std::basic_string_view<Char> separators)
{
    const auto slash = path.find_last_of(separators);
    return slash == std::basic_string<Char>::npos ? path : path.substr(slash + 1);
}

// Each system's answer for a name that leads nowhere, and its whole read of a
// named file, as readFileBytes() gives it.
FileStatus noSuchFile();
FileStatus readNamedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes);

inline FileStatus ok()
{
    return {};
}
inline FileStatus problem(FileStatus::Kind kind)
{
    return {kind, 0};
}

// Whether a file, known by its identity and content, is the one the save
// expects.
inline bool asExpected(const SaveExpectation& expected, const FileIdentity& identity,
                       std::string_view bytes)
{
    return expected.exists && identity == expected.identity && bytes == expected.bytes;
}

// Whether the name still leads to what the save expects, looked at now:
// right before the new file takes the name. No expectation is always met.
inline FileStatus stillAsExpected(const std::filesystem::path& name,
                                  const SaveExpectation* expected, std::uint64_t maxSize)
{
    if (!expected)
        return ok();
    FileIdentity before;
    if (fileIdentity(name, before).failed())
        return expected->exists ? problem(FileStatus::Changed) : ok();
    std::string bytes;
    FileIdentity after;
    if (readFileBytes(name, maxSize, bytes).failed() || fileIdentity(name, after).failed() ||
        after != before || !asExpected(*expected, before, bytes))
        return problem(FileStatus::Changed);
    return ok();
}

// Whether the name still leads to the file a save is about to write over in
// place, known by its identity and old bytes, and that file is what the save
// expects: looked at right before the first byte changes.
inline FileStatus stillAsExpected(const std::filesystem::path& name,
                                  const SaveExpectation* expected, const FileIdentity& file,
                                  std::string_view old)
{
    if (!expected)
        return ok();
    FileIdentity named;
    if (fileIdentity(name, named).failed() || named != file || !asExpected(*expected, file, old))
        return problem(FileStatus::Changed);
    return ok();
}

} // namespace velkor::os
