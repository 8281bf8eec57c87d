#include "platform/textfile.h"

#include "platform/fileio.h"
#include "platform/textcodec.h"

namespace velkor::platform {

QString readTextFile(const QString& fileName)
{
    return decodeSystemText(readUserFile(fileName, maxNotesFileSize));
}

SaveWay writeTextFile(const QString& fileName, const QString& text)
{
    return saveUserFile(fileName, encodeSystemText(text), maxNotesFileSize);
}

} // namespace velkor::platform
