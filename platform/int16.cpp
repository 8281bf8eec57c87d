/*
 * Checked 16-bit arithmetic. Each operation is done in int, where the sum, difference or remainder
 * of two int16 values cannot overflow, and checked raises Overflow for results outside the int16
 * range.
 */
#include "platform/int16.h"

#include "platform/error.h"

#include <limits>

namespace velkor::platform {

namespace {
std::int16_t checked(int value)
{
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        throw Error(Error::Overflow, QStringLiteral("Overflow"));
    return static_cast<std::int16_t>(value);
}
} // namespace

std::int16_t add16(std::int16_t a, std::int16_t b)
{
    return checked(int{a} + int{b});
}
std::int16_t sub16(std::int16_t a, std::int16_t b)
{
    return checked(int{a} - int{b});
}

std::int16_t mod16(std::int16_t a, std::int16_t b)
{
    if (b == 0)
        throw Error(Error::DivisionByZero, QStringLiteral("Division by zero"));
    // The remainder takes the sign of a, so -7 % 3 gives -1; -32768 % -1 is 0 in int.
    return checked(int{a} % int{b});
}

} // namespace velkor::platform
