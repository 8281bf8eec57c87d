#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace velkor::ui {

// The text pane `stratBox`: multi-line, editable, wrapping at its right edge,
// with no scroll bars.
//
// The notes come out exactly as they went in: every line keeps its own line
// end (CR LF, LF, CR, or one of the characters the editor itself takes for a
// line break, U+2029, U+FDD0 and U+FDD1), and only lines the user breaks
// end in CR LF. Each block of the document remembers the line end that
// follows it. A very long line is held as several blocks joined without a
// line end, so that the editor, which lays out whole blocks, lays out only
// what is on screen and the window answers whatever the notes hold; the
// joint between two such blocks is no character of the notes.
//
// Hidden, the pane takes no typing: it gives up the focus while the map is
// shown and takes it back when shown again.
class TextPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Longest block a line is held in; longer lines are split into blocks of
    // about this many characters.
    static constexpr qsizetype blockLimit = 4096;

    explicit TextPane(QWidget* parent = nullptr);
    ~TextPane() override;

    void setText(const QString& text);
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class LineEnd;
    friend class LineEnd;

    void contentsChanged(int position, int removed, int added);
    bool deleteAfterJoint();

    // The line end of the last block that an edit removed, which the block
    // it was merged into takes over; -1 when none.
    int m_removedEnd = -1;
    bool m_loading = false;
    // Whether the pane had the focus when it was hidden.
    bool m_focusOnShow = false;
};

} // namespace velkor::ui
