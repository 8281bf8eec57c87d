#include "tests/support/gif.h"

#include <QColor>

namespace velkor::testsupport {

namespace {

void put16(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

// LZW codes packed least significant bit first, as GIF stores them.
class CodeWriter
{
public:
    void put(int code, int bits)
    {
        m_buffer |= static_cast<quint32>(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            m_bytes.append(static_cast<char>(m_buffer & 0xff));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_bits > 0)
            m_bytes.append(static_cast<char>(m_buffer & 0xff));
        return m_bytes;
    }

private:
    quint32 m_buffer = 0;
    int m_bits = 0;
    QByteArray m_bytes;
};

} // namespace

QByteArray makeGif(int width, int height, QRgb colour, int screenWidth, int screenHeight)
{
    QByteArray out("GIF89a");
    put16(out, screenWidth < 0 ? width : screenWidth);
    put16(out, screenHeight < 0 ? height : screenHeight);
    out.append(static_cast<char>(0x80)); // global colour table of two entries
    out.append('\0');                    // background colour index
    out.append('\0');                    // pixel aspect ratio
    for (const QRgb entry : {colour, qRgb(0, 0, 0)}) {
        out.append(static_cast<char>(qRed(entry)));
        out.append(static_cast<char>(qGreen(entry)));
        out.append(static_cast<char>(qBlue(entry)));
    }

    out.append(',');
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.append('\0'); // no local colour table, not interlaced

    // Minimum code size 2: codes 0..3 are colours, 4 clears, 5 ends. A clear
    // before each pixel keeps the table from growing, so codes stay 3 bits.
    constexpr int clear = 4;
    constexpr int end = 5;
    constexpr int bits = 3;
    out.append('\x02');
    CodeWriter codes;
    for (qint64 i = 0; i < qint64{width} * height; ++i) {
        codes.put(clear, bits);
        codes.put(0, bits);
    }
    codes.put(end, bits);
    const QByteArray data = codes.finish();
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(static_cast<char>(block.size()));
        out.append(block);
    }
    out.append('\0'); // end of the image data
    out.append(';');  // trailer
    return out;
}

} // namespace velkor::testsupport
