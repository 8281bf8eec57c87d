#pragma once

#include <QByteArray>
#include <QString>

namespace velkor::testsupport {

// Text as UTF-16 bytes of either order with the byte-order mark first, as
// Notepad saves "Unicode" notes.
inline QByteArray utf16WithMark(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
    for (const QChar ch : text) {
        const char high = static_cast<char>(ch.unicode() >> 8);
        const char low = static_cast<char>(ch.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// The question a save asks before it overwrites notes changed on disk.
inline QString changedQuestion(const QString& name)
{
    return name + QStringLiteral(" was changed by another program since it was shown. "
                                 "Overwrite it with the notes on screen?");
}

} // namespace velkor::testsupport
