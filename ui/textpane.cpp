#include "ui/textpane.h"

#include "platform/lineends.h"

#include <QKeyEvent>
#include <QTextBlock>

#include <array>

namespace velkor::ui {

namespace {

// What follows a block: CR LF, one of the line breaks of platform::lineBreaks
// (Break + its place there), or nothing: a long line's parts are joined.
enum End : int {
    CrLf = 0,
    Break = 1,
    Joined = Break + static_cast<int>(platform::lineBreaks.size()),
};

QStringView lineEndText(int end)
{
    if (end == CrLf)
        return platform::crLf;
    if (end == Joined)
        return {};
    return platform::lineBreaks[static_cast<std::size_t>(end - Break)].text;
}

// The line end that starts at text[i], a line break; CR LF takes both
// characters, and i is left on the last.
int lineEndAt(QStringView text, qsizetype& i)
{
    if (text.sliced(i).startsWith(platform::crLf)) {
        ++i;
        return CrLf;
    }
    return Break + platform::lineBreakIndex(text[i]);
}

// Where to cut a long run of text near blockLimit: after a space if there is
// one close to the limit, never inside a surrogate pair.
qsizetype cutPoint(QStringView line)
{
    qsizetype cut = TextPane::blockLimit;
    for (qsizetype i = cut; i > cut * 3 / 4; --i) {
        if (line[i - 1].isSpace())
            return i;
    }
    if (line[cut - 1].isHighSurrogate())
        --cut;
    return cut;
}

} // namespace

// Attached to every block: the line end that follows it. A block that the
// user makes by breaking a line gets CR LF. When an edit removes a block,
// its line end goes to the block it is merged into, which now ends where the
// removed one did.
class TextPane::LineEnd : public QTextBlockUserData
{
public:
    LineEnd(TextPane* pane, int end) : pane(pane), end(end) {}
    ~LineEnd() override
    {
        if (pane && !pane->m_loading)
            pane->m_removedEnd = end;
    }

    TextPane* pane;
    int end;
};

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(document(), &QTextDocument::contentsChange, this, &TextPane::contentsChanged);
}

TextPane::~TextPane()
{
    // The document belongs to the editor's text control, a child object, so
    // QObject's destructor deletes it after this one has run, and with it
    // every block's LineEnd. By then this object is no longer a TextPane: a
    // LineEnd that still pointed here would write m_removedEnd into freed
    // memory. Each one is told first that its pane is gone.
    m_loading = true;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (auto* end = static_cast<LineEnd*>(block.userData()))
            end->pane = nullptr;
    }
}

void TextPane::setText(const QString& text)
{
    // The lines without their ends, one block each, and what follows each.
    QString plain;
    plain.reserve(text.size());
    std::vector<int> ends;
    const QStringView all(text);
    qsizetype start = 0;
    const auto addLine = [&](qsizetype stop) {
        QStringView line = all.sliced(start, stop - start);
        while (line.size() > blockLimit) {
            const qsizetype cut = cutPoint(line);
            plain += line.first(cut);
            plain += QLatin1Char('\n');
            ends.push_back(Joined);
            line = line.sliced(cut);
        }
        plain += line;
    };
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!platform::isLineBreak(all[i]))
            continue;
        addLine(i);
        const int end = lineEndAt(all, i);
        plain += QLatin1Char('\n');
        ends.push_back(end);
        start = i + 1;
    }
    addLine(all.size());
    // The last block ends the notes: no line end follows it. If the user
    // breaks it, the new last block inherits that and the old one ends in
    // CR LF.
    ends.push_back(CrLf);

    m_loading = true;
    setPlainText(plain);
    std::size_t index = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        block.setUserData(new LineEnd(this, index < ends.size() ? ends[index++] : CrLf));
    m_loading = false;
    m_removedEnd = -1;
}

QString TextPane::text() const
{
    QString out;
    out.reserve(document()->characterCount() + document()->blockCount());
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        // The raw text keeps every character (no-break spaces included).
        out += block.text();
        if (block == document()->lastBlock())
            break;
        const auto* end = static_cast<const LineEnd*>(block.userData());
        out += lineEndText(end ? end->end : CrLf);
    }
    return out;
}

void TextPane::contentsChanged(int position, int removed, int added)
{
    if (m_loading)
        return;
    QTextBlock block = document()->findBlock(position);
    // Blocks that lost a line break end where the last removed block ended.
    if (removed > 0 && m_removedEnd >= 0 && block.isValid()) {
        if (auto* end = static_cast<LineEnd*>(block.userData()))
            end->end = m_removedEnd;
    }
    m_removedEnd = -1;

    // Line breaks typed or pasted into a block make new blocks after it. The
    // line is split where the break went in, also at its end: the break
    // typed ends the first part in CR LF, and the line end the line had
    // stays at the end of its last part. So a break taken out again, by
    // Backspace, Delete or Undo, leaves the line as it was.
    const int last = position + added;
    auto* owner = static_cast<LineEnd*>(block.userData());
    for (block = block.next(); block.isValid() && block.position() <= last; block = block.next()) {
        if (block.userData()) {
            owner = static_cast<LineEnd*>(block.userData());
            continue;
        }
        auto* made = new LineEnd(this, CrLf);
        block.setUserData(made);
        const QTextBlock next = block.next();
        const bool lastMade = !next.isValid() || next.userData() || next.position() > last;
        if (owner && lastMade) {
            made->end = owner->end;
            owner->end = CrLf;
        }
    }
}

void TextPane::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed while the map is shown would go into notes nobody sees,
    // and a save would write them.
    if (!isVisible()) {
        event->ignore();
        return;
    }
    // A keypad key held down switches the map at the next tick. Its first
    // press types into the notes like any key, but its repeats would go on
    // typing into the notes of the next map.
    if (event->isAutoRepeat() && event->modifiers().testFlag(Qt::KeypadModifier)) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Asterisk:
            event->accept();
            return;
        default:
            break;
        }
    }
    // Shift+Enter would insert a Unicode line separator, which no other
    // editor shows as a line break: every typed line break is a new line.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (event->matches(QKeySequence::Delete) && deleteAfterJoint())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

// Delete at the end of a block that a long line goes on in: the editor would
// remove the joint, which is nothing the user sees. Removes what follows the
// joint instead: the line's next character, or the line end of a line that
// ends there (a part that edits have emptied takes no key either).
bool TextPane::deleteAfterJoint()
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || !cursor.atBlockEnd())
        return false;
    QTextBlock block = cursor.block();
    for (;;) {
        const auto* end = static_cast<const LineEnd*>(block.userData());
        if (!end || end->end != Joined || !block.next().isValid())
            break;
        block = block.next();
        if (block.length() > 1)
            break;
    }
    if (block == cursor.block())
        return false;
    QTextCursor after(block);
    after.deleteChar();
    return true;
}

void TextPane::inputMethodEvent(QInputMethodEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TextPane::hideEvent(QHideEvent* event)
{
    // The window keeps the focus on a hidden pane when nothing else takes
    // it, and would hand it the keys typed while the map is shown. A window
    // minimised keeps its focus as it is.
    if (!event->spontaneous() && (hasFocus() || window()->focusWidget() == this)) {
        m_focusOnShow = true;
        clearFocus();
    }
    QPlainTextEdit::hideEvent(event);
}

void TextPane::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    if (!event->spontaneous() && m_focusOnShow) {
        m_focusOnShow = false;
        if (!window()->focusWidget())
            setFocus(Qt::OtherFocusReason);
    }
}

} // namespace velkor::ui
