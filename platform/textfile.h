#pragma once

#include "platform/backends/files.h"

#include <QtGlobal>

#include <QString>

namespace velkor::platform {

// Largest notes file the program reads (and so may replace): a thousand times
// any real notes, and small enough that the text pane shows it and answers
// within about a second; larger files are reported as too large.
inline constexpr qint64 maxNotesFileSize = 4 * 1024 * 1024;

// Reads a whole notes file and converts it from the system code page. Line
// ends and trailing line ends come through as they stand. Raises Error.
QString readTextFile(const QString& fileName);

// Makes the given text, in the system code page, the whole content of a
// notes file. A file that is there is replaced by a new one written beside
// it, or written over where a new one would lose its owner, attributes or
// links; either way a failure leaves the old notes as they were (see
// SaveWay). Only a regular file that can be read, or a name where nothing
// is, is written. Raises Error naming the file and the reason.
SaveWay writeTextFile(const QString& fileName, const QString& text);

} // namespace velkor::platform
