#include "ui/textpane.h"

#include "platform/lineends.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <array>

namespace velkor::ui {

namespace {

// A line end: CR LF, one of the line breaks of platform::lineBreaks (Break +
// its place there), or none: where a long line's parts are joined.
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

// The property of a block's format that holds the line end before the block,
// the one that ends the line above it. The editor keeps a block's format
// with its text: a line joined to the one above takes that line's format,
// and undo and redo put each format back with the text they restore.
constexpr int endBeforeProperty = QTextFormat::UserProperty;

} // namespace

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent), m_notice(new QLabel(this))
{
    m_notice->setObjectName(QStringLiteral("stratNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(4, 3, 4, 3);
    // The ground of the desktop's tool tips, which sets it apart from the
    // notes in every colour scheme.
    m_notice->setAutoFillBackground(true);
    m_notice->setBackgroundRole(QPalette::ToolTipBase);
    m_notice->setForegroundRole(QPalette::ToolTipText);
    m_notice->hide();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_loading)
            Q_EMIT edited();
    });
}

TextPane::~TextPane() = default;

void TextPane::setText(const QString& text)
{
    // The lines without their ends, one block each, and the line end before
    // each block after the first.
    QString plain;
    plain.reserve(text.size());
    std::vector<int> ends;
    std::array<qsizetype, Joined> counts{};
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
        ++counts[static_cast<std::size_t>(end)];
        start = i + 1;
    }
    addLine(all.size());
    // Blocks after the usual line end keep the plain format; only the others
    // are given one, so notes with one kind of line end load as fast as the
    // editor takes plain text.
    m_usualEnd = CrLf;
    for (std::size_t end = 0; end < counts.size(); ++end) {
        if (counts[end] > counts[static_cast<std::size_t>(m_usualEnd)])
            m_usualEnd = static_cast<int>(end);
    }

    m_loading = true;
    setPlainText(plain);
    // Joints are not counted, so any of them makes a block to format too.
    if (std::ssize(ends) != counts[static_cast<std::size_t>(m_usualEnd)]) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        QTextBlock block = document()->firstBlock().next();
        for (const int end : ends) {
            if (end != m_usualEnd) {
                cursor.setPosition(block.position());
                QTextBlockFormat format = block.blockFormat();
                format.setProperty(endBeforeProperty, end);
                cursor.setBlockFormat(format);
            }
            block = block.next();
        }
        cursor.endEditBlock();
        // Loading is no edit: nothing to undo.
        document()->clearUndoRedoStacks();
    }
    document()->setModified(false);
    m_loading = false;
}

QString TextPane::text() const
{
    QString out;
    out.reserve(document()->characterCount() + document()->blockCount());
    const QTextBlock first = document()->firstBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first)
            out += lineEndText(endBefore(block));
        // The raw text keeps every character (no-break spaces included).
        out += block.text();
    }
    return out;
}

void TextPane::setNotice(const QString& notice)
{
    m_notice->setText(notice);
    setAccessibleDescription(notice);
    placeNotice();
}

QString TextPane::notice() const
{
    return m_notice->text();
}

// The notice takes the top of the pane, inside its frame, as high as its
// wrapped text; the notes start below it.
void TextPane::placeNotice()
{
    const QRect area = contentsRect();
    const int height = m_notice->text().isEmpty() ? 0 : m_notice->heightForWidth(area.width());
    m_notice->setGeometry(area.left(), area.top(), area.width(), height);
    m_notice->setVisible(height > 0);
    setViewportMargins(0, height, 0, 0);
}

void TextPane::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeNotice();
}

int TextPane::endBefore(const QTextBlock& block) const
{
    const QVariant end = block.blockFormat().property(endBeforeProperty);
    return end.isValid() ? end.toInt() : m_usualEnd;
}

// Line breaks typed or pasted: each makes a new block that the line end
// before it, CR LF, goes with. The line is split where the break went in,
// also at its end: the break ends the first part in CR LF, and the line end
// the line had stays at the end of its last part. So a break taken out
// again, by Backspace, Delete or Undo, leaves the line as it was.
void TextPane::insertLines(QStringView text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!platform::isLineBreak(text[i]))
            continue;
        if (i > start)
            cursor.insertText(text.sliced(start, i - start).toString());
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(endBeforeProperty, int(CrLf));
        cursor.insertBlock(format);
        lineEndAt(text, i); // past the LF of a CR LF
        start = i + 1;
    }
    if (start < text.size())
        cursor.insertText(text.sliced(start).toString());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextPane::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && !isReadOnly())
        insertLines(source->text());
    else
        QPlainTextEdit::insertFromMimeData(source);
}

void TextPane::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed while the map is shown would go into notes nobody sees,
    // and a save would write them.
    if (!isVisible()) {
        event->ignore();
        return;
    }
    // Keypad +, - and * switch the map and the view, also while the notes
    // have the focus: they type nothing, or the character of a press that
    // switched would stay behind as an edit nobody meant. The main
    // keyboard's +, - and * type.
    if (event->modifiers().testFlag(Qt::KeypadModifier)) {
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
    // The menus have no access keys, so Alt with a letter means nothing: it
    // types nothing either. (Windows reports AltGr as Ctrl+Alt, which
    // types its character.)
    if (event->modifiers().testFlag(Qt::AltModifier) &&
        !event->modifiers().testFlag(Qt::ControlModifier) && !event->text().isEmpty() &&
        event->text().front().isPrint()) {
        event->accept();
        return;
    }
    // Enter breaks the line. So does Shift+Enter, for which the editor would
    // insert a Unicode line separator, which no other editor shows as a line
    // break.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        if (!isReadOnly())
            insertLines(u"\n");
        event->accept();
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
        if (!block.next().isValid() || endBefore(block.next()) != Joined)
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
