/*
 * Each timer tick finds the active modal window, records what it shows as a ModalMessage and
 * answers it, so the call blocked in that window's event loop can return. Message boxes are read
 * in full and pressed; other modals are only noted, then rejected or closed.
 */
#include "tests/support/modal.h"

#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace velkor::testsupport {

ModalWatcher::ModalWatcher(int intervalMs)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
}

void ModalWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A box that was answered may still be on the stack until its loop ends.
    if (!modal || modal == m_handled)
        return;
    // A QPointer turns null when the box is destroyed, so a later box created at the same address
    // still counts as new.
    m_handled = modal;

    ModalMessage message;
    message.caption = modal->windowTitle();
    message.applicationModal = modal->windowModality() == Qt::ApplicationModal;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
        m_messages.append(message);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    message.isMessageBox = true;
    message.text = box->text();
    message.icon = box->icon();
    message.buttons = box->standardButtons();
    for (QAbstractButton* button : box->buttons())
        message.buttonTexts.append(button->text());
    if (box->defaultButton())
        message.defaultButton = box->standardButton(box->defaultButton());
    if (box->escapeButton())
        message.escapeButton = box->standardButton(box->escapeButton());

    // OK wins even over answerWith(); for a Yes/No box, answerWith(Yes) presses Yes, and with no
    // answer set, Enter takes the default, such as No.
    QAbstractButton* press = box->button(QMessageBox::Ok);
    if (!press && m_answer != QMessageBox::NoButton)
        press = box->button(m_answer);
    if (press) {
        message.answer = box->standardButton(press);
        // The message is recorded before the click, so a box that the click's handler opens in
        // turn is listed after this one.
        m_messages.append(message);
        press->click();
    } else if (box->defaultButton()) {
        message.answer = message.defaultButton;
        m_messages.append(message);
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        // With no OK, no chosen answer and no default, the box is rejected and answer stays
        // NoButton.
        m_messages.append(message);
        box->reject();
    }
}

// A failing check returns from this helper only; the calling test goes on unless it checks
// QTest::currentTestFailed().
void verifyPlainMessage(const ModalMessage& message, const QString& text)
{
    QVERIFY(message.isMessageBox);
    QCOMPARE(message.text, text);
    QCOMPARE(message.caption, QStringLiteral("velkor"));
    QCOMPARE(message.icon, QMessageBox::NoIcon);
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(message.buttonTexts.size(), 1);
    QVERIFY(message.applicationModal);
}

void verifyQuestion(const ModalMessage& message, const QString& text)
{
    QVERIFY(message.isMessageBox);
    QCOMPARE(message.text, text);
    QCOMPARE(message.caption, QStringLiteral("velkor"));
    QCOMPARE(message.icon, QMessageBox::NoIcon);
    QCOMPARE(message.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(message.buttonTexts.size(), 2);
    QCOMPARE(message.defaultButton, QMessageBox::No);
    QCOMPARE(message.escapeButton, QMessageBox::No);
    QVERIFY(message.applicationModal);
}

} // namespace velkor::testsupport
