#pragma once

#include <QString>

namespace velkor::platform {

// Starts the program at the given path, with no arguments and no shell, and
// returns at once without waiting for it. A bare name is looked up in the
// absolute folders on PATH only, never in the current folder. Raises Error
// with the reason when the program cannot be started.
void launchProgram(const QString& path);

} // namespace velkor::platform
