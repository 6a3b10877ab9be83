#pragma once

#include <QString>

#include <exception>
#include <string>

// The program's one error type. Its display text is "Exception: " + message,
// which screens show after their own prefix.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)) {}

    const QString& message() const { return m_message; }
    virtual QString displayText() const { return QStringLiteral("Exception: ") + m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable std::string m_what;
};

// Raised by the personal-authorization code exchange.
class OAuthException : public Exception {
public:
    using Exception::Exception;
    QString displayText() const override { return QStringLiteral("OAuthException: ") + message(); }
};

// The text form of whatever was thrown, as a user should read it.
QString errorText(const std::exception& e);
QString currentErrorText(); // call inside catch (...)
