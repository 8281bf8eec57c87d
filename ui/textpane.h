#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace velkor::ui {

// The text pane `stratBox`: multi-line, editable, wrapping at its right edge,
// with no scroll bars. Its text goes in with CR LF or LF line ends and comes
// out with CR LF, every other character as it was.
class TextPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextPane(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace velkor::ui
