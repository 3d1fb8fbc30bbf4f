#pragma once

#include <QString>

#include <stdexcept>

// The one exception type the application throws for a rule that a write breaks or a
// call that failed; screens show what() after their own prefix.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) { }
    explicit AppError(const char *message) : std::runtime_error(message) { }

    QString message() const { return QString::fromUtf8(what()); }
};
