#include "platform/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace velkor::platform {

QString decodeSystemText(const QByteArray& bytes)
{
    // Stateless, so an incomplete sequence at the end is an error instead of
    // being held back for more input and silently dropped; an initial byte
    // order mark is kept as a character, so it is written back as it came.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;

    return decodeWindows1252(bytes);
}

QString decodeWindows1252(const QByteArray& bytes)
{
    // Latin-1 but for 0x80..0x9F, where Windows puts the euro sign, quotes,
    // dashes and a few letters. Written out, since Qt decodes it only where
    // it has ICU (not on Windows). The five unused bytes stay as the C1
    // controls of the same number, as Windows itself maps them.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(high[byte - 0x80]) : QChar(char16_t(byte));
    }
    return text;
}

QByteArray encodeSystemText(const QString& text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::ConvertInitialBom);
    return utf8.encode(text);
}

} // namespace velkor::platform
