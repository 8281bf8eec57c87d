#pragma once

#include "platform/backends/files.h"

#include <QtGlobal>

#include <QString>

namespace velkor::platform {

// Largest notes file the program reads (and so may replace): a thousand times
// any real notes, and small enough that the text pane shows it and answers
// within about a second; larger files are reported as too large.
inline constexpr qint64 maxNotesFileSize = 4 * 1024 * 1024;

// Most lines a notes file may have, a thousand times any real notes. Every
// line is a paragraph of the text pane's document, which costs time and
// memory of its own: at this many the pane still shows within about a second
// and 100 MB (bench/README.md); more are reported as too many lines.
inline constexpr qsizetype maxNotesLines = 100000;

// Raises Error "<name>: too many lines" when the text holds more than
// maxNotesLines lines: line ends (CR LF counts once), and a last line
// without one.
void checkNotesLines(const QString& fileName, QStringView text);

// Reads a whole notes file and converts it from the system code page. Line
// ends and trailing line ends come through as they stand. Raises Error.
QString readTextFile(const QString& fileName);

// Makes the given text, in the system code page, the whole content of a
// notes file. A file that is there is replaced by a new one written beside
// it, or written over where a new one would lose its owner, attributes or
// links; either way a failure leaves the old notes as they were (see
// SaveWay). Only a regular file that can be read, or a name where nothing
// is, is written, and only text of at most maxNotesLines lines, over a file
// of at most that many. Raises Error naming the file and the reason.
SaveWay writeTextFile(const QString& fileName, const QString& text);

} // namespace velkor::platform
