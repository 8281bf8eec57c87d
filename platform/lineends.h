#pragma once

#include <QChar>

namespace velkor::platform {

// The characters a line of notes ends at: CR and LF (CR LF is one line end),
// and the three that Qt's text document breaks lines at as well. Notes keep
// each as it is; a save adds a line end to notes that do not end with one.
constexpr bool isLineBreak(QChar ch)
{
    switch (ch.unicode()) {
    case u'\r':
    case u'\n':
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

} // namespace velkor::platform
