/*
 * Supplies a velkor::platform createSystemRegistry that always returns null.
 */
#include "registry_hive.h"

namespace velkor::platform {

std::unique_ptr<Registry> createSystemRegistry()
{
    return nullptr;
}

} // namespace velkor::platform
