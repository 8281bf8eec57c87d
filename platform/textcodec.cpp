#include "platform/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace velkor::platform {

namespace {

// Latin-1 but for 0x80..0x9F, where Windows puts the euro sign, quotes,
// dashes and a few letters. Written out, since Qt converts it only where it
// has ICU (not on Windows). The five unused bytes stay as the C1 controls of
// the same number, as Windows itself maps them, so they come back too.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Clean UTF-8 as text, or a null text when the bytes are not clean UTF-8.
QString decodeCleanUtf8(const QByteArray& bytes)
{
    // Stateless, so an incomplete sequence at the end is an error instead of
    // being held back for more input and silently dropped; an initial byte
    // order mark is kept as a character, so it is written back as it came.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString();
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// Where the first lone surrogate is, which no UTF encoding but UTF-16
// itself can hold, or -1.
qsizetype firstLoneSurrogate(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate())
            return i;
    }
    return -1;
}

EncodedText encodeUtf8(const QString& text)
{
    if (const qsizetype at = firstLoneSurrogate(text); at >= 0)
        return {{}, at};
    return {encodeSystemText(text), -1};
}

EncodedText encodeWindows1252(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
            *out++ = static_cast<char>(ch);
            continue;
        }
        const auto* found = std::find(std::begin(windows1252High), std::end(windows1252High), ch);
        if (found == std::end(windows1252High))
            return {{}, i};
        *out++ = static_cast<char>(0x80 + (found - std::begin(windows1252High)));
    }
    return {bytes, -1};
}

// Every pair of bytes one UTF-16 unit, as it stands: a unit that is no
// character on its own (a lone surrogate) is kept as well, so the same
// bytes come back.
QString decodeUtf16(const QByteArray& bytes, bool bigEndian)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned high = bigEndian ? in[i] : in[i + 1];
        const unsigned low = bigEndian ? in[i + 1] : in[i];
        *out++ = QChar(static_cast<char16_t>((high << 8) | low));
    }
    return text;
}

QByteArray encodeUtf16(const QString& text, bool bigEndian)
{
    QByteArray bytes(2 + text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    const auto put = [&out, bigEndian](char16_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        *out++ = bigEndian ? high : low;
        *out++ = bigEndian ? low : high;
    };
    put(0xFEFF);
    for (const QChar ch : text)
        put(ch.unicode());
    return bytes;
}

bool startsWith(const QByteArray& bytes, unsigned char first, unsigned char second)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) == first &&
           static_cast<unsigned char>(bytes.at(1)) == second;
}

} // namespace

QString decodeSystemText(const QByteArray& bytes)
{
    QString text = decodeCleanUtf8(bytes);
    if (!text.isNull())
        return text;
    return decodeWindows1252(bytes);
}

QString decodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(windows1252High[byte - 0x80])
                                               : QChar(char16_t(byte));
    }
    return text;
}

QByteArray encodeSystemText(const QString& text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::ConvertInitialBom);
    return utf8.encode(text);
}

QString encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithMark:
        break;
    case TextEncoding::Windows1252:
        return QStringLiteral("Windows-1252");
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    }
    return QStringLiteral("UTF-8");
}

DecodedText decodeNotesText(const QByteArray& bytes)
{
    // A byte order mark and whole units: text of two bytes a character. An
    // odd byte left over is not UTF-16, and is read byte by byte below.
    if (bytes.size() % 2 == 0) {
        if (startsWith(bytes, 0xFF, 0xFE))
            return {decodeUtf16(bytes.sliced(2), false), TextEncoding::Utf16LE};
        if (startsWith(bytes, 0xFE, 0xFF))
            return {decodeUtf16(bytes.sliced(2), true), TextEncoding::Utf16BE};
    }
    // UTF-8 only where it gives the same bytes back: a save of unchanged
    // notes must not change a byte, whatever the decoder makes of them.
    QString text = decodeCleanUtf8(bytes);
    if (!text.isNull() && encodeSystemText(text) == bytes) {
        // The mark is no character of the notes, which a cursor could move
        // past or a deletion take away.
        if (text.startsWith(QChar(0xFEFF)))
            return {text.sliced(1), TextEncoding::Utf8WithMark};
        return {text, TextEncoding::Utf8};
    }
    return {decodeWindows1252(bytes), TextEncoding::Windows1252};
}

EncodedText encodeNotesText(const QString& text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        break;
    case TextEncoding::Windows1252:
        return encodeWindows1252(text);
    case TextEncoding::Utf16LE:
        return {encodeUtf16(text, false), -1};
    case TextEncoding::Utf16BE:
        return {encodeUtf16(text, true), -1};
    case TextEncoding::Utf8WithMark: {
        EncodedText encoded = encodeUtf8(text);
        if (encoded.unencodable < 0)
            encoded.bytes.prepend("\xEF\xBB\xBF");
        return encoded;
    }
    }
    return encodeUtf8(text);
}

} // namespace velkor::platform
