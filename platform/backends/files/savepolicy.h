#pragma once

#include "platform/os/files.h"

#include <string_view>

namespace velkor::os {

// What came of putting a new file in the old one's place.
struct ReplaceResult
{
    enum Outcome {
        Saved,    // the new file has the name
        Declined, // a new file would lose what belongs to the old one, or
                  // cannot be made beside it: write in place instead
        Failed,   // status says why; the old file is as it was
    };
    Outcome outcome = Failed;
    FileStatus status{};
};

// What is at the name a save writes to.
struct SaveTarget
{
    bool exists = false;      // false: nothing is there, a new file is made
    bool keepInPlace = false; // a new file would lose what belongs to this one
    bool unreadable = false;  // after a failed look: the file could not be read
};

// The one save policy of every system: a file that is there is replaced by a
// new one written beside it, or written over in place where a new one would
// lose what belongs to it (its owner, attributes, other links) or cannot be
// made; a file that cannot be read is never overwritten, since nobody has
// seen the notes it holds. Steps gives what the system does, each step
// answering as its comment says:
//
//   FileStatus look(SaveTarget& target)     what is at the name, and
//                                           whether it may be written
//   ReplaceResult replace(std::string_view bytes, bool exists)
//   FileStatus writeInPlace(std::string_view bytes)
//   FileStatus flushFolder()                the new name, to the disk; a
//                                           failure leaves the save done,
//                                           with folderUnflushed
template <typename Steps>
FileStatus saveWithPolicy(Steps& steps, std::string_view bytes, SaveWay& way)
{
    SaveTarget target;
    if (FileStatus looked = steps.look(target); looked.failed()) {
        looked.unread = target.unreadable &&
                        (looked.kind == FileStatus::System || looked.kind == FileStatus::TooLarge);
        return looked;
    }
    if (!target.exists || !target.keepInPlace) {
        const ReplaceResult replaced = steps.replace(bytes, target.exists);
        switch (replaced.outcome) {
        case ReplaceResult::Failed:
            return replaced.status;
        case ReplaceResult::Saved: {
            way = SaveWay::Replaced;
            // The name holds the new file now: the save is done, whatever
            // the flush of the folder answers.
            const FileStatus flushed = steps.flushFolder();
            FileStatus done;
            done.folderUnflushed = flushed.failed();
            done.code = flushed.code;
            return done;
        }
        case ReplaceResult::Declined:
            break;
        }
    }
    way = SaveWay::InPlace;
    return steps.writeInPlace(bytes);
}

} // namespace velkor::os
