/*
 * Reads notes files into a NotesLook and writes notes back over what that look found.
 * lookAtNotesFile reads the bytes, then the identity, decodes them and counts the lines, and turns
 * any read failure into a state rather than an exception. encodeNotesFile turns text into bytes,
 * refusing any it could not read back. saveNotesFile and putBackNotesFile then give those bytes to
 * saveUserFile with an expectation built from the same look, so the look must come before the
 * save, as in writeTextFile.
 */
#include "platform/textfile.h"

#include "platform/error.h"
#include "platform/lineends.h"
#include "platform/userfiles.h"

#include <QFileInfo>

namespace velkor::platform {

namespace {

bool overLineLimit(QStringView text)
{
    // Every line takes a character at least.
    if (text.size() <= maxNotesLines)
        return false;
    qsizetype lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        // A CR LF pair is one break, not two.
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        // Stops as soon as the limit is passed, so a huge text is not scanned to its end.
        if (++lines > maxNotesLines)
            return true;
    }
    // A last line with no break after it counts as well: "a\r\nb" makes two lines, "a\r\n" makes
    // one.
    if (!text.isEmpty() && !isLineBreak(text.back()))
        ++lines;
    return lines > maxNotesLines;
}

[[noreturn]] void refuseTooLarge(const QString& fileName, qint64 size)
{
    const Error error = fileError(fileName, os::Words::NotesTooLarge);
    // The message takes the file's size in its first place and the limit in its second.
    throw Error(error.number(), error.message().arg(size).arg(maxNotesFileSize));
}

// The character that begins at the index, with its code point, for a
// message: "α" (U+03B1).
QString describeCharacter(const QString& text, qsizetype at)
{
    char32_t code = text.at(at).unicode();
    qsizetype length = 1;
    // A surrogate pair is one character: U+1F600 is built from both units and is two units long,
    // while a lone surrogate stays a single unit.
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
        length = 2;
    }
    // Padded to at least four hex digits: "é" gives "U+00E9", while U+1F600 keeps all five.
    const QString number =
        QStringLiteral("U+") +
        QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0');
    // A lone surrogate or a control is named by its number alone.
    if (QChar::isSurrogate(code) || !QChar::isPrint(code))
        return number;
    return u'"' + text.mid(at, length) + QStringLiteral("\" (") + number + u')';
}

} // namespace

NotesLook lookAtNotesFile(const QString& fileName)
{
    NotesLook look;
    try {
        look.file.bytes = readUserFile(fileName, maxNotesFileSize);
        // After the read: a file put in its place meanwhile has another
        // identity than the bytes' file, which only makes the save ask once
        // too often.
        look.file.identity = userFileIdentity(fileName);
    } catch (const Error& error) {
        // Emptied so that a failed read keeps no partial bytes or identity.
        look.file = {};
        // Only a file that is not found counts as Missing; any other failure, a refused permission
        // too, is Unreadable, and saveOver then sets no expectation.
        look.state =
            error.number() == Error::FileNotFound ? NotesLook::Missing : NotesLook::Unreadable;
        look.errorNumber = error.number();
        look.error = error.message();
        return look;
    }
    DecodedText decoded = decodeNotesText(look.file.bytes);
    look.file.encoding = decoded.encoding;
    // The bytes, identity and encoding stay in look.file although the text stays empty, so that
    // saveOver expects this very file.
    if (overLineLimit(decoded.text)) {
        look.state = NotesLook::Unreadable;
        look.tooManyLines = true;
        const Error error = fileError(fileName, os::Words::TooManyLines);
        look.errorNumber = error.number();
        look.error = error.message();
        return look;
    }
    look.file.text = std::move(decoded.text);
    look.state = NotesLook::Read;
    return look;
}

NotesFile readNotesFile(const QString& fileName)
{
    NotesLook look = lookAtNotesFile(fileName);
    if (look.state != NotesLook::Read)
        throw Error(look.errorNumber, look.error);
    return std::move(look.file);
}

QString readTextFile(const QString& fileName)
{
    return readNotesFile(fileName).text;
}

QByteArray encodeNotesFile(const QString& fileName, const QString& text, TextEncoding encoding)
{
    // Checked before encoding, so a save never writes a file that lookAtNotesFile would then
    // refuse for its lines.
    if (overLineLimit(text)) {
        const Error error = fileError(fileName, os::Words::TooManyToOpenAgain);
        throw Error(error.number(), error.message().arg(maxNotesLines));
    }
    EncodedText encoded = encodeNotesText(text, encoding);
    if (encoded.unencodable >= 0) {
        const Error error = fileError(fileName, os::Words::CannotHoldCharacter);
        throw Error(error.number(),
                    error.message().arg(encodingName(encoding),
                                        describeCharacter(text, encoded.unencodable)));
    }
    // Checked on the encoded bytes: UTF-16 takes two bytes for each ASCII letter, so text that is
    // under the limit can still come out too large.
    if (encoded.bytes.size() > maxNotesFileSize)
        refuseTooLarge(fileName, encoded.bytes.size());
    return std::move(encoded.bytes);
}

namespace {

bool saveOver(const QString& fileName, const QByteArray& bytes, const NotesLook& looked,
              os::OldBytesKeeper* keeper, QString* unflushed)
{
    if (bytes.size() > maxNotesFileSize)
        refuseTooLarge(fileName, bytes.size());
    // A file that could not be read at all is the save's to find and tell,
    // whatever is there by then.
    os::SaveExpectation expected;
    // Missing expects nothing at the name, while Read, or a file of too many lines, expects the
    // same identity and bytes.
    expected.exists = looked.state == NotesLook::Read || looked.tooManyLines;
    expected.identity = looked.file.identity;
    expected.bytes = std::string_view(looked.file.bytes.constData(), looked.file.bytes.size());
    os::SaveOptions options;
    options.expected =
        looked.state == NotesLook::Unreadable && !looked.tooManyLines ? nullptr : &expected;
    options.keeper = keeper;
    return saveUserFile(fileName, bytes, maxNotesFileSize, options, unflushed);
}

} // namespace

bool saveNotesFile(const QString& fileName, const QByteArray& bytes, const NotesLook& looked,
                   os::OldBytesKeeper* keeper, QString* unflushed)
{
    // A file that could not be read for its lines holds notes nobody has
    // seen: it is not replaced.
    if (looked.tooManyLines)
        throw Error(looked.errorNumber, looked.error + says(os::Words::NotOverwrittenUnread));
    return saveOver(fileName, bytes, looked, keeper, unflushed);
}

bool putBackNotesFile(const QString& fileName, const QByteArray& bytes, const NotesLook& looked,
                      QString* unflushed)
{
    // No keeper is passed, and a file of too many lines is not refused here, unlike in
    // saveNotesFile.
    return saveOver(fileName, bytes, looked, nullptr, unflushed);
}

void writeTextFile(const QString& fileName, const QString& text, TextEncoding encoding)
{
    const NotesLook looked = lookAtNotesFile(fileName);
    const QByteArray bytes = encodeNotesFile(fileName, text, encoding);
    // False means the name no longer leads to what the look found, and that is raised as a Changed
    // status.
    if (!saveNotesFile(fileName, bytes, looked))
        raiseFileError(fileName, {os::FileStatus::Changed, 0});
}

} // namespace velkor::platform
