/*
 * Constructs an Error, keeping its message's UTF-8 bytes for what().
 */
#include "platform/error.h"

namespace velkor::platform {

Error::Error(int number, QString message)
    : m_number(number), m_message(std::move(message)), m_what(m_message.toUtf8())
{
}

} // namespace velkor::platform
