#pragma once

#include "platform/os/errornumbers.h"
#include "platform/os/wording.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::os {

// Reading and saving the user's own files (map pictures, notes) through the
// operating system, without Qt. Every function answers with a FileStatus;
// the platform layer turns a failure into the program's error.

// A stretch of a file that a failed save wrote over: bytes begin to end of
// the old or the new content, which sit at the same offsets in the file as
// in their source, or zero bytes the file was grown by.
struct FilePiece
{
    enum Source {
        OldBytes,
        NewBytes,
        ZeroBytes,
    };
    Source source;
    std::uint64_t begin;
    std::uint64_t end;
    std::uint64_t sourceSize; // of the old or new content; 0 for zero bytes
};

struct FileStatus
{
    enum Kind {
        Ok,
        System,     // the system's error code says why
        IsFolder,   // a folder has that name
        NotRegular, // a FIFO, a device or a socket
        TooLarge,   // over the size limit
        BrokenLink, // a link to a file that is not there
        FolderGone, // the folder the file is in is not there
        Immutable,  // the file is marked so that nothing changes it
        AppendOnly, // the file is marked so that it only grows
        ReadOnly,   // the file is marked read-only
        Changed,    // the name no longer leads to the file the caller saw,
                    // as it was: another program changed or replaced it
        NotKept,    // the old bytes of a file to be written over in place
                    // could not be kept first, so nothing was written
    };
    Kind kind = Ok;
    int code = 0; // errno or GetLastError(), for System
    // A save refused because the file there could not be read: notes nobody
    // has seen are never overwritten.
    bool unread = false;
    // What a save that writes in place left when it failed after it had
    // changed the file.
    enum Left {
        Untouched,        // it failed before any byte or the length changed
        PutBack,          // the old bytes and length were written back and flushed
        PutBackUnflushed, // written back, but the flush to disk failed again
        NotPutBack,       // the file holds what `holds` says
    };
    Left left = Untouched;
    std::vector<FilePiece> holds{}; // for NotPutBack, from the file's start
    // A save that is done, whose new name the folder could not flush to the
    // disk: the file holds the new bytes, but a power cut soon may bring the
    // old file back. code says why.
    bool folderUnflushed = false;

    bool failed() const { return kind != Ok; }
};

// How a save reached the disk.
enum class SaveWay {
    // A new file written beside the old one, flushed, then renamed over it:
    // a failure at any point leaves the old file as it was.
    Replaced,
    // The old file written over, with its space reserved first so that a
    // full disk fails before any byte changes; on a failure after that, the
    // old bytes, read just before, are written back. Chosen where a new file would
    // lose what belongs to the old one (its owner, group, extended
    // attributes and ACLs, its other hard links) or cannot be made because
    // the folder may not be written.
    InPlace,
};

// Reads the whole file at path into bytes. Only a regular file of at most
// maxSize bytes is read; it is opened without blocking, so a FIFO or device
// named like a user file cannot hang the program.
FileStatus readFileBytes(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes);

// Which file a name leads to, following links: the device and inode on
// POSIX, the volume serial number and file index on Windows. Two names, or
// one name at two moments, lead to the same file when these are equal; a
// file put in the place of another one has another identity even when its
// bytes are the same.
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// What a save expects the name to lead to right before its new bytes take
// it: the file the caller last looked at, as it was then, or nothing. Where
// the name leads elsewhere by then, the save changes nothing and answers
// Changed.
struct SaveExpectation
{
    bool exists = false;
    FileIdentity identity{};
    std::string_view bytes{};
};

// Keeps the old bytes of a file that a save writes over in place, flushed to
// the disk, before the first byte changes, and lets them go once the new
// bytes are on the disk: a save cut short by a kill or a power cut can then
// be undone the next time.
class OldBytesKeeper
{
public:
    virtual ~OldBytesKeeper() = default;
    // Whether they are kept. Where they cannot be (the program's own data
    // folder is full or cannot be written), the save writes nothing and
    // answers NotKept: a file is never written over with no way back.
    virtual bool keep(const FileIdentity& file, std::string_view old) = 0;
    virtual void drop() = 0;
    // Why the last keep or drop failed (UTF-8), or an empty text.
    virtual std::string failure() const = 0;
};

struct SaveOptions
{
    const SaveExpectation* expected = nullptr; // none: whatever is there
    OldBytesKeeper* keeper = nullptr;          // none: nothing is kept
};

// Makes bytes the whole content of the file at path (through a link, the
// file it names), or creates it. Refuses anything but a regular file or a
// name where nothing exists, and a file that exists but cannot be read or is
// over maxSize. On success way says how the save went.
FileStatus saveFileBytes(const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t maxSize, SaveWay& way, const SaveOptions& options = {});

// Makes the names in a folder outlive a power cut, where the system lets a
// program do so. 0 or the system's error code.
int flushFolder(const std::filesystem::path& folder);

// Whether path names an ordinary file: a regular file that is neither hidden
// nor a system file.
bool isOrdinaryFile(const std::filesystem::path& path);

FileStatus fileIdentity(const std::filesystem::path& path, FileIdentity& identity);

// Each system's table of the error codes the program names, each with the
// reason it gives (wording.h says its words and the error number).
struct SystemErrorEntry
{
    int code;
    Words reason;
};
std::span<const SystemErrorEntry> systemErrorTable();
// The system's own words, lower case, for a code the table does not name.
std::string systemErrorText(int code);

// What the program makes of a system error code: from the table, or
// PathFileAccessError with the system's own words.
struct SystemError
{
    int number;
    std::string reason;
};
inline SystemError describeSystemError(int code)
{
    for (const SystemErrorEntry& entry : systemErrorTable()) {
        if (entry.code == code)
            return {errorNumberOf(entry.reason), words(entry.reason)};
    }
    return {PathFileAccessError, systemErrorText(code)};
}

} // namespace velkor::os
