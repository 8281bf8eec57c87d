#include "textpane.h"

#include <QKeyEvent>

namespace velkor::ui {

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TextPane::setText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}

void TextPane::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would insert a Unicode line separator, which no other
    // editor shows as a line break: every typed line break is a new line.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QString TextPane::text() const
{
    // The raw text keeps every character (toPlainText() would turn a no-break
    // space into a plain one); blocks are separated by U+2029.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return raw;
}

} // namespace velkor::ui
