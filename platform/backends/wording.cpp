/*
 * Keeps, for each Words, its text and the error number it raises as a reason, in one constexpr
 * table indexed by the enumerator's value. A compile-time check confirms that row i holds Words
 * value i and that the row count reaches the last enumerator. Because of that check, words and
 * errorNumberOf index the table directly, with no search. Texts with %1, %2 or %3 are returned
 * with those markers unfilled. Rows whose number is 0 are whole messages, or additions appended
 * after a reason, rather than reasons themselves.
 */
#include "platform/os/wording.h"

#include "platform/os/errornumbers.h"

#include <array>
#include <cstddef>

namespace velkor::os {

namespace {

// One row: the Words it describes, the number fileError gives an Error with this reason, and the
// text.
struct Wording
{
    Words what;
    // 0 marks rows that are messages or additions appended after a reason, not reasons themselves.
    int number; // the error it raises, for a reason
    // Always a string literal, so the pointer words returns stays valid for the whole run.
    const char* words;
};

// In the order of Words.
constexpr Wording table[] = {
    {Words::FileNotFound, FileNotFound, "file not found"},
    {Words::PermissionDenied, PermissionDenied, "permission denied"},
    {Words::IsFolder, PathFileAccessError, "is a folder"},
    {Words::DiskFull, DiskFull, "disk full"},
    {Words::TooLargeForFileSystem, DiskFull, "file too large for the file system"},
    {Words::InputOutputError, DeviceIoError, "input/output error"},
    {Words::ReadOnlyFileSystem, PermissionDenied, "read-only file system"},
    {Words::WriteProtected, PermissionDenied, "the disk is write-protected"},
    {Words::ChangedWhileSaving, PathFileAccessError, "changed while it was being saved"},
    {Words::InUse, PathFileAccessError, "in use by another program"},
    {Words::NotRegular, PathFileAccessError, "not a regular file"},
    {Words::FileTooLarge, PathFileAccessError, "file too large"},
    {Words::BrokenLink, PathFileAccessError, "a link to a file that is not there"},
    {Words::FolderGone, FileNotFound, "its folder is no longer there"},
    {Words::Immutable, PermissionDenied, "the file is immutable"},
    {Words::AppendOnly, PermissionDenied, "the file is append-only"},
    {Words::ReadOnly, PermissionDenied, "the file is read-only"},
    {Words::FolderHasThatName, PathFileAccessError, "a folder has that name"},
    {Words::TooManyLines, PathFileAccessError, "too many lines"},
    {Words::TooManyToOpenAgain, PathFileAccessError,
     "too many lines; notes of more than %1 lines could not be opened again"},
    {Words::NotesTooLarge, PathFileAccessError,
     "the notes would be %1 bytes, over the %2 bytes (4 MiB) that Velkor reads; shorten them "
     "to save"},
    {Words::CannotHoldCharacter, PathFileAccessError,
     "the file is in %1, which cannot hold the character %2"},
    {Words::NotOverwrittenUnread, 0, "; it could not be read, so it is not overwritten"},
    {Words::AsTheyWere, 0, "; the notes on disk are as they were"},
    {Words::PutBackUnflushed, 0,
     "; the old notes were written back, but the disk did not confirm that they are stored"},
    {Words::NowHolds, 0, "; the file could not be put back as it was and now holds %1"},
    {Words::NotFound, 0, "%1 Not Found"},
    {Words::MustHaveTacticsOpen, 0, "Must have tactics open to save!"},
    {Words::NotSaved, 0, "The notes were not saved.\n\n%1"},
    {Words::ChangedOverwrite, 0,
     "%1 was changed by another program since it was shown. Overwrite it with the notes on "
     "screen?"},
    {Words::DiscardChanges, 0, "Discard your unsaved changes to %1?"},
    {Words::CannotKeepUnsaved, 0,
     "Unsaved notes cannot be kept on disk for the next start: %1. They stay in Velkor until "
     "you save them."},
    {Words::CloseUnkept, 0,
     "Your unsaved notes could not be kept.\n\n%1\n\nSave them, or close the window again to "
     "close without them."},
    {Words::PutBackAfterStop, 0,
     "%1 was being saved when Velkor stopped; the notes it held before were put back."},
    {Words::CouldNotPutBack, 0,
     "%1 was being saved when Velkor stopped, and the notes it held before could not be put "
     "back: %2. Velkor keeps them in %3."},
    {Words::IsLink, PathFileAccessError,
     "a link, and Velkor keeps nothing where a link leads; remove the link"},
    {Words::NotAFolder, PathFileAccessError, "not a folder"},
    {Words::NotYours, PermissionDenied,
     "belongs to %1, not to you, so Velkor does not use it; make it yours again, for "
     "example with: sudo chown -R %2 \"%3\""},
    {Words::KeptNotesTooLarge, PathFileAccessError,
     "larger than the %1 bytes Velkor reads of kept notes"},
    {Words::KeptInstead, 0, "\n\nUntil then Velkor keeps unsaved notes in %1."},
    {Words::KeptNotesNotShown, 0, "Kept unsaved notes could not be shown: %1"},
    {Words::KeptNotesFolderGone, 0,
     "Velkor keeps unsaved notes of %1 in %2; their folder is no longer there. Put the folder "
     "back, or open that file to copy them."},
    {Words::NotKeptAtEnd, 0, "the unsaved notes could not be kept as Velkor ended: %1"},
    {Words::NotKeptFirst, PathFileAccessError,
     "the notes it holds could not be kept first (%1), so it was not written over"},
    {Words::SetAsideAfterStop, 0,
     "%1 was being saved when Velkor stopped, and has been changed since; it is left as it is, "
     "and the notes it held before are kept in %2."},
    {Words::CouldNotSetAside, 0,
     "%1 was being saved when Velkor stopped, and has been changed since; it is left as it is. "
     "The notes it held before could not be written out (%2); Velkor keeps them in %3."},
    {Words::OldNotesNotRemoved, 0,
     "Velkor could not remove its copy of the notes %1 held before: %2"},
    {Words::ChangedOverwriteLink, 0,
     "%1 was changed by another program since it was shown, and now leads to %2. Overwrite %2 "
     "with the notes on screen?"},
    {Words::SavedFolderUnflushed, 0,
     "%1 was written, but its folder could not be flushed to the disk: %2. A power cut soon "
     "may bring back the notes it held before."},
};

// Runs at compile time and checks the rows one by one. Row i must hold the enumerator whose value
// is i, which rejects a missing, repeated or swapped row. The row count must equal
// SavedFolderUnflushed plus one, so this check relies on that enumerator being the last Words.
constexpr bool inOrder()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        // If PermissionDenied's row were dropped, row 1 would hold IsFolder, whose value is 2, and
        // this returns false.
        if (static_cast<std::size_t>(table[i].what) != i)
            return false;
    }
    return std::size(table) == static_cast<std::size_t>(Words::SavedFolderUnflushed) + 1;
}
static_assert(inOrder(), "the table lists every Words once, in order");

} // namespace

const char* words(Words what)
{
    // Indexes directly, which the static_assert makes correct for every listed Words; what must be
    // one of them.
    return table[static_cast<std::size_t>(what)].words;
}

int errorNumberOf(Words reason)
{
    // Gives 0 for message rows such as AsTheyWere. IsFolder gives PathFileAccessError, and
    // TooLargeForFileSystem gives DiskFull.
    return table[static_cast<std::size_t>(reason)].number;
}

} // namespace velkor::os
