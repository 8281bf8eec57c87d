#pragma once

// Closes the modal message boxes that the code under test opens and records
// what they showed, so a test can call a routine that waits for the user:
//
//   ModalWatcher watcher;            // arm before the call that opens a box
//   viewer.saveTactics();            // returns once the watcher clicked OK
//   QCOMPARE(watcher.messages().size(), 1);
//   QCOMPARE(watcher.messages().first().text, QStringLiteral("..."));
//
// The watcher polls QApplication::activeModalWidget() from a timer, which
// also fires inside the box's own event loop. It presses OK where the box
// has one; a box without OK it answers as the user would: with the button
// given to answerWith(), or else by pressing Enter, which takes the box's
// default answer. It rejects any other modal dialog.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace velkor::testsupport {

struct ModalMessage
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList buttonTexts; // every button, standard or not
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // What the watcher pressed; for Enter, the default button it takes.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    bool applicationModal = false;
    bool isMessageBox = false;
};

// Checks that a message is the program's plain message box: the given text,
// the application title as caption, no icon, an OK button only, modal for the
// whole application. Fails the current test otherwise.
void verifyPlainMessage(const ModalMessage& message, const QString& text);

// Checks that a message is the program's question: the given text, the
// application title as caption, no icon, Yes and No buttons only with No
// the default and the answer to Escape, modal for the whole application.
void verifyQuestion(const ModalMessage& message, const QString& text);

class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(int intervalMs = 10);

    const QList<ModalMessage>& messages() const { return m_messages; }
    // The button to press in the boxes that have no OK button.
    void answerWith(QMessageBox::StandardButton button) { m_answer = button; }

private:
    void poll();

    QTimer m_timer;
    QPointer<QWidget> m_handled;
    QList<ModalMessage> m_messages;
    QMessageBox::StandardButton m_answer = QMessageBox::NoButton;
};

} // namespace velkor::testsupport
