#pragma once

#include <QString>
#include <exception>

namespace velkor::platform {

// The one error type of the program: a number and a message that says what
// failed and why. Services raise it; the runtime reports one that leaves an
// event handler.
class Error : public std::exception
{
public:
    enum Number : int {
        CannotStartProgram = 5,
        Overflow = 6,
        DivisionByZero = 11,
        SubscriptOutOfRange = 9,
        FileNotFound = 53,
        DeviceIoError = 57,
        DiskFull = 61,
        PermissionDenied = 70,
        PathFileAccessError = 75,
        InvalidPicture = 481,
    };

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
