#pragma once

#include "platform/textcodec.h"
#include "platform/userfiles.h"

#include <QtGlobal>

#include <QByteArray>
#include <QString>

namespace velkor::platform {

// Largest notes file the program reads (and so may replace, or write): a
// thousand times any real notes, and small enough that the text pane shows it
// and answers within about a second; larger files are reported as too large.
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

// A notes file as it was read: enough to save the notes back in the same
// encoding, and to tell later whether the file is still the one that was
// read.
struct NotesFile
{
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
    QByteArray bytes;      // the whole file as it was read
    FileIdentity identity; // the file the name led to
};

// Reads a whole notes file and decodes it (see TextEncoding). Line ends and
// trailing line ends come through as they stand. Raises Error, also for a
// file of more than maxNotesLines lines.
NotesFile readNotesFile(const QString& fileName);
// Only the text of readNotesFile().
QString readTextFile(const QString& fileName);

// The bytes the text makes in a notes file of that encoding. Raises Error
// naming the file when the encoding cannot hold a character of the text, or
// when the bytes or the lines would be more than the program reads back: a
// save must not lock the user out of their own notes.
QByteArray encodeNotesFile(const QString& fileName, const QString& text, TextEncoding encoding);

// Makes the bytes the whole content of a notes file. A file that is there is
// replaced by a new one written beside it, or written over where a new one
// would lose its owner, attributes or links; either way a failure leaves the
// old notes as they were (see SaveWay). Only a regular file that can be read,
// or a name where nothing is, is written (a file of too many lines is not
// overwritten either), and no more than maxNotesFileSize bytes. Raises Error
// naming the file and the reason.
SaveWay saveNotesFile(const QString& fileName, const QByteArray& bytes);

// encodeNotesFile(), then saveNotesFile().
SaveWay writeTextFile(const QString& fileName, const QString& text,
                      TextEncoding encoding = TextEncoding::Utf8);

} // namespace velkor::platform
