#include "platform/textfile.h"

#include "core/panes.h"
#include "platform/error.h"
#include "platform/fileio.h"
#include "platform/textcodec.h"

#include <QFileInfo>

namespace velkor::platform {

namespace {

constexpr QLatin1String tooManyLines(": too many lines");

bool overLineLimit(QStringView text)
{
    // Every line takes a character at least.
    if (text.size() <= maxNotesLines)
        return false;
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!core::isLineBreak(text[i]))
            continue;
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        if (++lines > maxNotesLines)
            return true;
    }
    if (!text.isEmpty() && !core::isLineBreak(text.back()))
        ++lines;
    return lines > maxNotesLines;
}

// A save neither writes notes that could not be read again nor replaces a
// file that could not be read for its lines: notes nobody has seen.
void refuseTooManyLines(const QString& fileName, QStringView text)
{
    if (overLineLimit(text))
        throw Error(Error::PathFileAccessError,
                    fileName + tooManyLines +
                        QStringLiteral("; notes of more than %1 lines could not be opened again")
                            .arg(maxNotesLines));
    // A file of more lines has more bytes than that: real notes are not
    // read again.
    if (QFileInfo(fileName).size() <= maxNotesLines)
        return;
    try {
        readTextFile(fileName);
    } catch (const Error& error) {
        // Any other reason is the save's to find and tell.
        if (error.message() == fileName + tooManyLines)
            throw Error(error.number(),
                        error.message() +
                            QStringLiteral("; it could not be read, so it is not overwritten"));
    }
}

} // namespace

void checkNotesLines(const QString& fileName, QStringView text)
{
    if (overLineLimit(text))
        throw Error(Error::PathFileAccessError, fileName + tooManyLines);
}

QString readTextFile(const QString& fileName)
{
    QString text = decodeSystemText(readUserFile(fileName, maxNotesFileSize));
    checkNotesLines(fileName, text);
    return text;
}

SaveWay writeTextFile(const QString& fileName, const QString& text)
{
    refuseTooManyLines(fileName, text);
    return saveUserFile(fileName, encodeSystemText(text), maxNotesFileSize);
}

} // namespace velkor::platform
