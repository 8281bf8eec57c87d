#include "platform/picture.h"

#include "platform/error.h"
#include "platform/userfiles.h"

#include <QBuffer>
#include <QImageReader>

namespace velkor::platform {

namespace {
// A map picture is 512 x 620; this leaves room for far larger ones while a
// crafted header cannot ask the decoder for gigabytes.
constexpr int pictureAllocationLimitMb = 128;
constexpr qint64 maxPictureFileSize = 32 * 1024 * 1024;

int byteAt(const QByteArray& bytes, qsizetype at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// The size the decoder will allocate. Qt's GIF decoder makes a picture of the
// whole logical screen, whatever the size of the frame in it.
QSize decodedSize(QImageReader& reader, const QByteArray& bytes)
{
    QSize size = reader.size();
    if (reader.format() == "gif" && bytes.size() >= 10 && size.isValid())
        size = size.expandedTo(QSize(byteAt(bytes, 6) | byteAt(bytes, 7) << 8,
                                     byteAt(bytes, 8) | byteAt(bytes, 9) << 8));
    return size;
}

// Whether the GIF's first frame is whole: Qt shows a frame that a cut-short
// file ends in the middle of as if nothing were missing.
bool firstGifFrameComplete(const QByteArray& bytes)
{
    const qsizetype end = bytes.size();
    const auto skipColourTable = [&](qsizetype at, int flags) {
        return (flags & 0x80) ? at + 3 * (qsizetype{1} << ((flags & 0x07) + 1)) : at;
    };
    // Data sub-blocks, each led by its length, up to an empty one.
    const auto skipSubBlocks = [&](qsizetype at) -> qsizetype {
        while (at < end) {
            const int length = byteAt(bytes, at);
            ++at;
            if (length == 0)
                return at;
            at += length;
        }
        return -1;
    };

    constexpr qsizetype headerSize = 13; // signature and logical screen descriptor
    if (end < headerSize)
        return false;
    qsizetype at = skipColourTable(headerSize, byteAt(bytes, 10));
    while (at >= 0 && at < end) {
        const int introducer = byteAt(bytes, at);
        if (introducer == 0x21) { // extension: label, then sub-blocks
            at = skipSubBlocks(at + 2);
        } else if (introducer == 0x2C) { // image descriptor, then the frame
            constexpr qsizetype descriptorSize = 10;
            if (at + descriptorSize > end)
                return false;
            at = skipColourTable(at + descriptorSize, byteAt(bytes, at + descriptorSize - 1));
            return skipSubBlocks(at + 1) > 0; // after the LZW code size
        } else {
            return false; // trailer or garbage before any frame
        }
    }
    return false;
}

[[noreturn]] void notAPicture(const QString& fileName, const QString& why)
{
    throw Error(Error::InvalidPicture, fileName + QStringLiteral(": not a picture") + why);
}
} // namespace

QImage loadPicture(const QString& fileName)
{
    QByteArray bytes = readUserFile(fileName, maxPictureFileSize);
    if (bytes.isEmpty())
        notAPicture(fileName, QStringLiteral(" (empty file)"));

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Set explicitly, though QT_IMAGEIO_MAXALLOC in the environment overrides
    // it; the size check below holds whatever the environment says.
    QImageReader::setAllocationLimit(pictureAllocationLimitMb);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        notAPicture(fileName, {});
    if (reader.format() == "gif" && !firstGifFrameComplete(bytes))
        notAPicture(fileName, QStringLiteral(" (file cut short)"));
    const QSize size = decodedSize(reader, bytes);
    if (!size.isValid())
        notAPicture(fileName, QStringLiteral(" (no size)"));
    // Counted at 32 bits a pixel, as Qt's own limit does.
    if (qint64{size.width()} * size.height() * 4 > qint64{pictureAllocationLimitMb} * 1024 * 1024)
        throw Error(Error::InvalidPicture,
                    fileName + QStringLiteral(": picture too large (%1 x %2)")
                                   .arg(size.width())
                                   .arg(size.height()));

    QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            notAPicture(fileName, {});
        notAPicture(fileName, QStringLiteral(" (%1)").arg(reader.errorString().toLower()));
    }
    return image;
}

} // namespace velkor::platform
