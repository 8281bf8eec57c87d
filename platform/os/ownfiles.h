#pragma once

#include "platform/os/files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkor::os {

// The program's own files in its data folder, which nobody but the user may
// write: folders it makes are the user's alone, whatever the process's file
// mode mask; links are never followed; a folder or a file that belongs to
// another user, or that others may write, is not taken for the program's.

struct OwnStatus
{
    enum Kind {
        Ok,
        System,     // the system's error code says why
        Link,       // a link (or, on Windows, another reparse point) has the name
        NotFolder,  // something else than a folder has the name
        NotRegular, // something else than a regular file has the name
        NotYours,   // it belongs to another user, named by owner
        TooLarge,   // a file over the size the caller reads
    };
    Kind kind = Ok;
    int code = 0;           // errno or GetLastError(), for System
    std::string owner = {}; // for NotYours: the user it belongs to, as the system names them

    bool failed() const { return kind != Ok; }
};

// Makes the folder and every missing folder above it, each readable,
// writable and searchable by the user only, and checks that the folder is
// one, is the user's, and is no link; one that is the user's but open to
// others is closed to them. Where a folder above cannot be made because it
// belongs to another user, that folder is the one the answer names (in
// where).
OwnStatus makeOwnFolder(const std::filesystem::path& folder, std::filesystem::path& where);

// Reads the whole file at path, which must be a regular file of the user's,
// not a link, of at most maxSize bytes; nothing more than that is read.
OwnStatus readOwnFile(const std::filesystem::path& path, std::uint64_t maxSize, std::string& bytes);

// Makes bytes the content of the file at path: written whole under the
// name temporary in the same folder, readable and writable by the user
// only, flushed to the disk, then renamed over path, and the folder
// flushed. Any step that fails leaves the file at path as it was and
// removes the temporary file.
OwnStatus writeOwnFile(const std::filesystem::path& path, const std::filesystem::path& temporary,
                       std::string_view bytes);

// Removes the file (or link) at path; nothing there is no failure.
OwnStatus removeOwnFile(const std::filesystem::path& path);

// Renames the file (or link) at from to to, replacing what is there.
OwnStatus renameOwnFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The current folder as the system knows it now, the same folder always by
// the same name: on POSIX its path's exact bytes; on Windows its final path
// (drives that stand for folders, short names and links resolved). Empty,
// with error set, where it has no name (removed, say).
std::filesystem::path currentFolder(int& error);

// The bytes by which two full paths of files are the same when they are
// equal, as the system compares names: on POSIX the exact bytes; on Windows
// without regard to case.
std::string sameFileKey(const std::filesystem::path& fullPath);

// A path as the program's text holds it, every byte or unit of its name
// kept, so that fromExactText() gives back the very same path: on POSIX a
// byte that is no part of valid UTF-8 becomes a code unit of its own that no
// valid text holds; on Windows the path is its units.
std::u16string exactText(const std::filesystem::path& path);
std::filesystem::path fromExactText(std::u16string_view text);

// The name of the user the program runs as, for the words that say how to
// mend a folder that is not theirs.
std::string userName();

} // namespace velkor::os
