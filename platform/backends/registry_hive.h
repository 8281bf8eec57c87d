#pragma once

#include "registry.h"

#include <memory>

namespace velkor::platform {

// The registry the System Info launcher reads: advapi32 on Windows; elsewhere
// a small read-only hive the program builds. Never null.
std::unique_ptr<Registry> createSystemRegistry();

} // namespace velkor::platform
