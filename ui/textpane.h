#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

class QLabel;
class QMimeData;
class QTextBlock;

namespace velkor::ui {

// The text pane `stratBox`: multi-line, editable, wrapping at its right edge,
// with no scroll bars.
//
// The notes come out exactly as they went in: every line keeps its own line
// end (CR LF, LF, CR, or one of the characters the editor itself takes for a
// line break, U+2029, U+FDD0 and U+FDD1), and only lines the user breaks
// end in CR LF. Each block of the document holds, in its block format, the
// line end that comes before it, so that the editor's own undo and redo,
// which restore formats with the text, restore line ends too. A very long
// line is held as several blocks joined without a line end, so that the
// editor, which lays out whole blocks, lays out only what is on screen and
// the window answers whatever the notes hold; the joint between two such
// blocks is no character of the notes.
//
// Hidden, the pane takes no typing: it gives up the focus while the map is
// shown and takes it back when shown again.
//
// Above the notes the pane may show a notice about them: a line of its own,
// on a tinted ground, wrapped at the pane's width, that is no part of the
// notes.
class TextPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Longest block a line is held in; longer lines are split into blocks of
    // about this many characters.
    static constexpr qsizetype blockLimit = 4096;

    explicit TextPane(QWidget* parent = nullptr);
    ~TextPane() override;

    // The whole content; setting it is no edit, and leaves the document
    // unmodified.
    void setText(const QString& text);
    QString text() const;

    // The notice above the notes, until the next one; an empty text shows
    // none. Assistive tools read it as the pane's description.
    void setNotice(const QString& notice);
    QString notice() const;

Q_SIGNALS:
    // The user changed the content: typed, deleted, pasted, undid.
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeNotice();
    int endBefore(const QTextBlock& block) const;
    void insertLines(QStringView text);
    bool deleteAfterJoint();

    // The line end of blocks whose format does not name one: the one most
    // lines of the notes end in, so that most blocks keep the plain format.
    int m_usualEnd = 0;
    // Whether the pane had the focus when it was hidden.
    bool m_focusOnShow = false;
    // Set while setText() fills the document.
    bool m_loading = false;
    QLabel* m_notice = nullptr;
};

} // namespace velkor::ui
