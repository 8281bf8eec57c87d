#pragma once

#include "platform/os/errornumbers.h"

#include <QString>
#include <exception>

namespace velkor::platform {

// The one error type of the program: a number and a message that says what
// failed and why. Services raise it; the runtime reports one that leaves an
// event handler.
class Error : public std::exception
{
public:
    // The numbers, listed in order with what raises each, are in
    // errornumbers.h, where the operating-system backends see them too.
    using enum os::ErrorNumber;

    Error(int number, QString message);

    int number() const noexcept { return m_number; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_message;
    QByteArray m_what;
};

} // namespace velkor::platform
