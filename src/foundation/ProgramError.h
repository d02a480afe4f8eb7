#pragma once
// The one kind of failure that the program raises on purpose (a database statement, an HTTPS
// request, an exchange with the relay, a signature): a message in the user's words that a
// command shows in its error box before it stops.
#include <QString>

#include <stdexcept>

class EProgramError : public std::runtime_error {
public:
    explicit EProgramError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
