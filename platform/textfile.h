#pragma once

#include "files.h"

#include <QString>

namespace velkor::platform {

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
