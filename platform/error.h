#pragma once

#include "platform/os/errornumbers.h"
#include "platform/os/wording.h"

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

// The program's words for what, from its one table (platform/os/wording.h).
inline QString says(os::Words what)
{
    return QString::fromUtf8(os::words(what));
}

// The error whose reason is `reason`: "<file>: <reason>", with its number.
inline Error fileError(const QString& fileName, os::Words reason, const QString& more = {})
{
    return Error(os::errorNumberOf(reason), fileName + QStringLiteral(": ") + says(reason) + more);
}

} // namespace velkor::platform
