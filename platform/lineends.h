#pragma once

#include <QChar>
#include <QStringView>

#include <array>
#include <cstddef>

namespace velkor::platform {

// The characters a line of notes ends at, each with the text it stands for:
// CR and LF, and the three that Qt's text document breaks lines at as well.
// CR followed by LF is one line end, CR LF. Notes keep every line end as it
// is, and a save adds CR LF to notes that do not end with one. The text pane
// keeps a line's end by its place in this table, so this table is the one
// list of them.
struct LineBreak
{
    char16_t character;
    QStringView text;
};
inline constexpr std::array<LineBreak, 5> lineBreaks{{
    {u'\r', u"\r"},
    {u'\n', u"\n"},
    {0x2029, u"\u2029"}, // paragraph separator
    {0xFDD0, u"\uFDD0"}, // the noncharacters Qt's document uses as breaks
    {0xFDD1, u"\uFDD1"},
}};
inline constexpr QStringView crLf = u"\r\n";

// The place of a line-break character in lineBreaks; -1 for any other.
constexpr int lineBreakIndex(QChar ch)
{
    for (std::size_t i = 0; i < lineBreaks.size(); ++i) {
        if (lineBreaks[i].character == ch.unicode())
            return static_cast<int>(i);
    }
    return -1;
}

constexpr bool isLineBreak(QChar ch)
{
    return lineBreakIndex(ch) >= 0;
}

namespace detail {
constexpr bool lineBreaksAgree()
{
    for (std::size_t i = 0; i < lineBreaks.size(); ++i) {
        const LineBreak& entry = lineBreaks[i];
        if (entry.text.size() != 1 || entry.text[0] != QChar(entry.character) ||
            lineBreakIndex(QChar(entry.character)) != static_cast<int>(i))
            return false;
    }
    return crLf.size() == 2 && crLf[0] == QChar(lineBreaks[0].character) &&
           crLf[1] == QChar(lineBreaks[1].character);
}
} // namespace detail
// Every character stands for itself, once, and CR LF is CR then LF.
static_assert(detail::lineBreaksAgree());

} // namespace velkor::platform
