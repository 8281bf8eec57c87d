#include "picture.h"

#include "error.h"
#include "fileio.h"

#include <QBuffer>
#include <QImageReader>

namespace velkor::platform {

namespace {
// A map picture is 512 x 620; this leaves room for far larger ones while a
// crafted header cannot ask the decoder for gigabytes.
constexpr int pictureAllocationLimitMb = 128;
constexpr qint64 maxPictureFileSize = 32 * 1024 * 1024;
} // namespace

QImage loadPicture(const QString& fileName)
{
    QByteArray bytes = readUserFile(fileName, maxPictureFileSize);
    if (bytes.isEmpty())
        throw Error(Error::InvalidPicture, fileName + QStringLiteral(": not a picture (empty file)"));

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Set explicitly: QT_IMAGEIO_MAXALLOC in the environment changes the default.
    QImageReader::setAllocationLimit(pictureAllocationLimitMb);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        const QString reason = reader.error() == QImageReader::UnsupportedFormatError
                                   ? QStringLiteral("not a picture")
                                   : QStringLiteral("not a picture (%1)").arg(reader.errorString().toLower());
        throw Error(Error::InvalidPicture, fileName + QStringLiteral(": ") + reason);
    }
    return image;
}

} // namespace velkor::platform
