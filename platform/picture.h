#pragma once

#include <QImage>
#include <QString>

namespace velkor::platform {

// Loads the first frame of a picture file (GIF here, any format Qt reads).
// A missing or unreadable file, or one that is not a picture, raises Error
// naming the file and the reason. The decoder's memory is capped, so a
// hostile file fails fast instead of exhausting memory.
QImage loadPicture(const QString& fileName);

} // namespace velkor::platform
