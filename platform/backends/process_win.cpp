#include "platform/os/process.h"

namespace velkor::os {

// Windows ends no program for a write it refuses: the write fails with its
// error code, and there is nothing to set.
void prepareProcess() {}

} // namespace velkor::os
