#pragma once

#include <QByteArray>
#include <QRgb>

namespace velkor::testsupport {

// A GIF file of one frame, width x height pixels of one colour, written
// without compression (a clear code before every pixel), so tests can make
// real pictures of any size: Qt reads GIF but cannot write it. The logical
// screen is the frame's size unless given; a crafted screen size makes a
// small file whose header asks for a huge picture.
QByteArray makeGif(int width, int height, QRgb colour, int screenWidth = -1, int screenHeight = -1);

} // namespace velkor::testsupport
