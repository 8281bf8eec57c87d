#pragma once

#include <QByteArray>
#include <QString>

namespace velkor::platform {

// Notes files are plain text in the system code page. On Linux that is UTF-8;
// notes written on Windows are in its Western code page, Windows-1252. Bytes
// that are valid UTF-8 decode as UTF-8, anything else as Windows-1252, so no
// letter of an old notes file turns into a replacement character.
QString decodeSystemText(const QByteArray& bytes);

// Windows-1252 bytes as text, every byte one character.
QString decodeWindows1252(const QByteArray& bytes);

// The program's text as bytes of the system code page (UTF-8).
QByteArray encodeSystemText(const QString& text);

// The encodings notes files are read in, and saved in again, so that notes
// saved unchanged keep every byte.
enum class TextEncoding {
    // Clean UTF-8 without a byte order mark.
    Utf8,
    // Anything else that is not marked UTF-16: every byte one character, so
    // any bytes at all come back as they were.
    Windows1252,
    // UTF-16 with its byte order mark first (what Windows calls "Unicode").
    // The mark is not part of the text; it is written before it again.
    Utf16LE,
    Utf16BE,
    // Clean UTF-8 after its byte order mark, which, as UTF-16's, is not
    // part of the text and is written before it again.
    Utf8WithMark,
};

// "UTF-8", "Windows-1252", "UTF-16 LE", "UTF-16 BE".
QString encodingName(TextEncoding encoding);

struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// The notes in a file's bytes, and the encoding that gives back exactly
// those bytes for the same text.
DecodedText decodeNotesText(const QByteArray& bytes);

struct EncodedText
{
    QByteArray bytes;
    // Where the first character the encoding cannot hold begins in the text
    // (bytes then empty), or -1.
    qsizetype unencodable = -1;
};

// The text as bytes of the encoding; for UTF-16, its byte order mark first.
EncodedText encodeNotesText(const QString& text, TextEncoding encoding);

} // namespace velkor::platform
