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

} // namespace velkor::platform
