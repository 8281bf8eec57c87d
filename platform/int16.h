#pragma once

#include <cstdint>

namespace velkor::platform {

// 16-bit signed arithmetic with overflow detection: a result outside
// -32768..32767 raises the overflow error instead of wrapping.
std::int16_t add16(std::int16_t a, std::int16_t b);
std::int16_t sub16(std::int16_t a, std::int16_t b);
std::int16_t mod16(std::int16_t a, std::int16_t b);

} // namespace velkor::platform
