#pragma once

#include <QString>

namespace velkor::platform {

// Shows a modal message with an OK button only and no icon. Its caption is
// the application title, as for every message the program shows without a
// caption of its own. Returns when the user has closed it.
void messageBox(const QString& text);

// Asks a question in a modal message box with Yes and No buttons, No the
// default (Enter, Escape and closing the box all answer No), no icon, and
// the same caption as messageBox(). True when the user answered Yes.
bool askYesNo(const QString& question);

} // namespace velkor::platform
