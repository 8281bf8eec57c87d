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

// What a notes file's name led to when it was looked at: the one look a save
// needs, to ask whether another program changed the file since it was shown,
// and to make sure that nothing changed it by the time the new notes take its
// place.
struct NotesLook
{
    enum State {
        Missing,    // nothing at the name
        Read,       // a file, read and decoded into file
        Unreadable, // something there that could not be read, or decoded
                    // into no more than maxNotesLines lines
    };
    State state = Missing;
    NotesFile file;
    // For Missing and Unreadable: what the reader raised, "<name>: <reason>".
    int errorNumber = 0;
    QString error;
    // For Unreadable: the file was read, and holds more lines than the
    // program shows.
    bool tooManyLines = false;
};

// Looks at a notes file: reads it whole and decodes it (see TextEncoding).
// Line ends and trailing line ends come through as they stand. Never
// raises.
NotesLook lookAtNotesFile(const QString& fileName);
// The notes file as lookAtNotesFile() reads it; raises its Error where it
// could not.
NotesFile readNotesFile(const QString& fileName);
// Only the text of readNotesFile().
QString readTextFile(const QString& fileName);

// The bytes the text makes in a notes file of that encoding. Raises Error
// naming the file when the encoding cannot hold a character of the text, or
// when the bytes or the lines would be more than the program reads back: a
// save must not lock the user out of their own notes.
QByteArray encodeNotesFile(const QString& fileName, const QString& text, TextEncoding encoding);

// Makes the bytes the whole content of the notes file, provided the name
// still leads to what `looked` found there (the same file with the same
// bytes, or nothing), right up to the moment the new notes take its place;
// false where it does not, and then nothing was changed. A file that is
// there is replaced by a new one written beside it, or written over where a
// new one would lose its owner, attributes or links; either way a failure
// leaves the old notes as they were, and keeper, where there is one, keeps
// the old bytes of a file written over until the new ones are on the disk.
// Only a regular file that can be read, or a name where nothing is, is
// written (a file of too many lines is not overwritten either), and no more
// than maxNotesFileSize bytes. Raises Error naming the file and the reason.
// Where the file holds the new notes but its folder could not be flushed to
// the disk, the save is done, and unflushed, where given, says why.
bool saveNotesFile(const QString& fileName, const QByteArray& bytes, const NotesLook& looked,
                   os::OldBytesKeeper* keeper = nullptr, QString* unflushed = nullptr);

// Puts bytes back as the notes file's whole content, as saveNotesFile() saves
// them, also over a file of too many lines: for notes that a save cut short
// left half written.
bool putBackNotesFile(const QString& fileName, const QByteArray& bytes, const NotesLook& looked,
                      QString* unflushed = nullptr);

// Looks, encodes, and saves over what it found.
void writeTextFile(const QString& fileName, const QString& text,
                   TextEncoding encoding = TextEncoding::Utf8);

} // namespace velkor::platform
