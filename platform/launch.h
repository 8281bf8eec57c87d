#pragma once

#include <QString>

namespace velkor::platform {

// Starts the program at the given path, with no arguments and no shell, and
// returns at once without waiting for it. Raises Error with the reason when
// the program cannot be started.
void launchProgram(const QString& path);

} // namespace velkor::platform
