/*
 * Shows plain-text, application-modal messages captioned with the application title.
 */
#include "platform/messagebox.h"

#include "platform/identity.h"

#include <QApplication>
#include <QMessageBox>

namespace velkor::platform {

void messageBox(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, identity().title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text shows the message exactly as given, with nothing read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool modalDialogOpen()
{
    // Any modal widget of the application counts, not only boxes shown here.
    return QApplication::activeModalWidget() != nullptr;
}

} // namespace velkor::platform
