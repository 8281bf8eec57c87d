#include "app/fontwarmup.h"

namespace velkor::app {

// Where Qt does not use fontconfig, there is nothing to read ahead.
FontWarmup::FontWarmup() = default;
FontWarmup::~FontWarmup() = default;
void FontWarmup::wait() {}

} // namespace velkor::app
