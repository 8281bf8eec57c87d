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

// Pushes what was written to an open save file down to the disk. Gives 0, or
// the system's error code when the system reports a failure.
int syncToDisk(QSaveFile& file);

// A short lower-case reason for the system error code, for messages such as
// "bulge.gif: file not found".
QString reasonText(int systemError);

} // namespace velkor::platform
