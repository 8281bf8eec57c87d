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

    QStringDecoder western("windows-1252", QStringDecoder::Flag::Stateless);
    if (western.isValid())
        return western.decode(bytes);
    return QString::fromLatin1(bytes);
}

QByteArray encodeSystemText(const QString& text)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::ConvertInitialBom);
    return utf8.encode(text);
}

} // namespace velkor::platform
