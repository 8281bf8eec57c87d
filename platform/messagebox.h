#pragma once

#include <QString>

namespace velkor::platform {

// Shows a modal message with an OK button only and no icon. Its caption is
// the application title, as for every message the program shows without a
// caption of its own. Returns when the user has closed it.
void messageBox(const QString& text);

// True while a modal dialog of the program is open.
bool modalDialogOpen();

} // namespace velkor::platform
