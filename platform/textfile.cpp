#include "platform/textfile.h"

#include "platform/error.h"
#include "platform/fileio.h"

namespace velkor::platform {

namespace {

[[noreturn]] void refuseTooLarge(const QString& fileName, qint64 size)
{
    throw Error(Error::PathFileAccessError,
                fileName + QStringLiteral(": the notes would be %1 bytes, over the %2 bytes "
                                          "(4 MiB) that Velkor reads; shorten them to save")
                               .arg(size)
                               .arg(maxNotesFileSize));
}

// The character that begins at the index, with its code point, for a
// message: "α" (U+03B1).
QString describeCharacter(const QString& text, qsizetype at)
{
    char32_t code = text.at(at).unicode();
    qsizetype length = 1;
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
        length = 2;
    }
    const QString number =
        QStringLiteral("U+") +
        QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0');
    // A lone surrogate or a control is named by its number alone.
    if (QChar::isSurrogate(code) || !QChar::isPrint(code))
        return number;
    return u'"' + text.mid(at, length) + QStringLiteral("\" (") + number + u')';
}

} // namespace

NotesFile readNotesFile(const QString& fileName)
{
    NotesFile notes;
    notes.bytes = readUserFile(fileName, maxNotesFileSize);
    // After the read: a file put in its place meanwhile has another identity
    // than the bytes' file, which only makes the save ask once too often.
    notes.identity = userFileIdentity(fileName);
    DecodedText decoded = decodeNotesText(notes.bytes);
    notes.text = std::move(decoded.text);
    notes.encoding = decoded.encoding;
    return notes;
}

QString readTextFile(const QString& fileName)
{
    return readNotesFile(fileName).text;
}

QByteArray encodeNotesFile(const QString& fileName, const QString& text, TextEncoding encoding)
{
    EncodedText encoded = encodeNotesText(text, encoding);
    if (encoded.unencodable >= 0)
        throw Error(Error::PathFileAccessError,
                    fileName + QStringLiteral(": the file is in ") + encodingName(encoding) +
                        QStringLiteral(", which cannot hold the character ") +
                        describeCharacter(text, encoded.unencodable));
    if (encoded.bytes.size() > maxNotesFileSize)
        refuseTooLarge(fileName, encoded.bytes.size());
    return std::move(encoded.bytes);
}

SaveWay saveNotesFile(const QString& fileName, const QByteArray& bytes)
{
    if (bytes.size() > maxNotesFileSize)
        refuseTooLarge(fileName, bytes.size());
    return saveUserFile(fileName, bytes, maxNotesFileSize);
}

SaveWay writeTextFile(const QString& fileName, const QString& text, TextEncoding encoding)
{
    return saveNotesFile(fileName, encodeNotesFile(fileName, text, encoding));
}

} // namespace velkor::platform
