#pragma once

#include <QString>

namespace velkor::platform {

// Reads a whole notes file and converts it from the system code page. Line
// ends and trailing line ends come through as they stand. Raises Error.
QString readTextFile(const QString& fileName);

// Replaces a notes file with the given text in the system code page. The text
// goes to a temporary file in the same folder, is flushed to the disk and only
// then renamed over the old file, so a failure at any point leaves the old
// file as it was. The old file's permissions are kept. Raises Error naming
// the file and the reason.
void writeTextFile(const QString& fileName, const QString& text);

} // namespace velkor::platform
