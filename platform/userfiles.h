#pragma once

#include "platform/os/files.h"

#include <QByteArray>
#include <QString>

namespace velkor::platform {

// How a save went and which file a name leads to are the OS layer's
// answers, passed on as they are.
using os::FileIdentity;

// The user's own files: pictures and notes, read and saved through the OS
// layer (platform/os/files.h), with its failures raised as the program's
// Error. Each kind of file has its own size limit, which its reader passes
// (maxNotesFileSize in textfile.h, the picture limit in picture.cpp), so
// that a huge file named like a map cannot exhaust the program.

// Reads a whole user file: only a regular file of at most maxSize bytes,
// opened without blocking, so a FIFO or a device named like a map cannot
// hang the program. Raises Error naming the file and the reason.
QByteArray readUserFile(const QString& fileName, qint64 maxSize);

// Makes bytes the whole content of the named file, as files.h describes; a
// file there over maxSize is not replaced. False where the name no longer
// leads to what options expect, and nothing was changed. Raises Error naming
// the file and the reason; the file is then as it was, or, where a save in
// place could not put it back, the message says what it now holds. Where the
// file holds the bytes but its folder could not be flushed to the disk, the
// save is done and unflushed, where given, says why.
bool saveUserFile(const QString& fileName, const QByteArray& bytes, qint64 maxSize,
                  const os::SaveOptions& options = {}, QString* unflushed = nullptr);

// Which file the name leads to now (through a link, the file it names).
// Raises Error naming the file and the reason.
FileIdentity userFileIdentity(const QString& fileName);

// The full path of a file name as the program resolves it now, against the
// current folder: its exact name, never a relative one, also where it was
// removed.
QString fullPath(const QString& fileName);

// Where the name leads when it is a link (the full path of the file it
// names, in the system's form), or an empty text when it is none.
QString linkTarget(const QString& fileName);

// Whether the path names an ordinary file (regular, not hidden, not a system
// file).
bool isOrdinaryFile(const QString& path);

// The name of the ordinary file at path (not a folder, not hidden, not a
// system file), or an empty text when there is none.
QString fileTest(const QString& path);

// The program's error for a failed file operation: "<file>: <reason>".
[[noreturn]] void raiseFileError(const QString& fileName, const os::FileStatus& status);

} // namespace velkor::platform
