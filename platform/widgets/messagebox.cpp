/*
 * Shows the program's modal message boxes. Both functions build a QMessageBox with no icon, the
 * application title as its caption and a fixed object name, then block in exec() until it closes.
 * The text is set as plain text, so any markup in it appears literally.
 */
#include "platform/widgets/messagebox.h"

#include "platform/identity.h"

#include <QMessageBox>

namespace velkor::platform {

void messageBox(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, identity().title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool askYesNo(const QString& question)
{
    QMessageBox box(QMessageBox::NoIcon, identity().title, question,
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace velkor::platform
