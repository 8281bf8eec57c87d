#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace velkor::platform {

// Largest user file (picture or notes) the program reads: far above any real
// map or notes file, well below what could exhaust memory.
inline constexpr qint64 maxUserFileSize = 64 * 1024 * 1024;

// Reads a whole user file. The file is opened without blocking and accepted
// only when it is a regular file of at most maxSize bytes, so a FIFO, a
// device or a huge file named like a map cannot hang or exhaust the program.
// Raises Error naming the file and the reason.
QByteArray readUserFile(const QString& fileName, qint64 maxSize = maxUserFileSize);

// Why a save may not replace the named file: the system's error code when
// the file exists and may not be written, or when its folder, where the new
// file is made before it is renamed over the old one, may not be written.
// 0 when nothing stands in the way.
int replaceAccessError(const QString& fileName);

// Writes every byte to an open save file through its handle and pushes it
// down to the disk. Gives 0, or the system's error code of the first step
// that failed: Qt's own writing can hide a short write or a failed flush.
int writeToDisk(QSaveFile& file, const QByteArray& bytes);

// Raises the program's error for a system error code on the named file,
// "<file>: <reason>".
[[noreturn]] void raiseFileError(const QString& fileName, int systemError);

// A short lower-case reason for the system error code, for messages such as
// "bulge.gif: file not found".
QString reasonText(int systemError);

} // namespace velkor::platform
