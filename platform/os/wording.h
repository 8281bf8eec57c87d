#pragma once

namespace velkor::os {

// Everything the program says to the player about their files, and the
// questions and messages around the notes, in one table (wording.cpp):
// each with the error number it raises, where it is the reason of one.
// Plain C++, so that the operating-system backends name their reasons too.
// "%1", "%2" stand for what the message names, in that order.
enum class Words {
    // Reasons, after "<file>: ".
    FileNotFound,
    PermissionDenied,
    IsFolder,
    DiskFull,
    TooLargeForFileSystem,
    InputOutputError,
    ReadOnlyFileSystem,
    WriteProtected,
    ChangedWhileSaving,
    InUse,
    NotRegular,
    FileTooLarge,
    BrokenLink,
    FolderGone,
    Immutable,
    AppendOnly,
    ReadOnly,
    FolderHasThatName,
    TooManyLines,
    TooManyToOpenAgain,
    NotesTooLarge,
    CannotHoldCharacter,
    // What a failed save leaves, after the reason.
    NotOverwrittenUnread,
    AsTheyWere,
    PutBackUnflushed,
    NowHolds,
    // The notes, in the pane and in the window's message boxes.
    NotFound,
    MustHaveTacticsOpen,
    NotSaved,
    ChangedOverwrite,
    DiscardChanges,
    CannotKeepUnsaved,
    CloseUnkept,
    PutBackAfterStop,
    CouldNotPutBack,
    // The program's own data folder and the notes it keeps there.
    IsLink,
    NotAFolder,
    NotYours,
    KeptNotesTooLarge,
    KeptInstead,
    KeptNotesNotShown,
    KeptNotesFolderGone,
    NotKeptAtEnd,
    // Old notes kept for a save that writes over a file, and the question
    // about a name that leads elsewhere.
    NotKeptFirst,
    SetAsideAfterStop,
    CouldNotSetAside,
    OldNotesNotRemoved,
    ChangedOverwriteLink,
    // A save or a put-back that is done, whose folder the disk did not
    // confirm.
    SavedFolderUnflushed,
};

// The words, with "%1"-style places for what they name.
const char* words(Words what);
// The error number a reason raises.
int errorNumberOf(Words reason);

} // namespace velkor::os
