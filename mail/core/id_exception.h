#pragma once

#include <QString>

#include <stdexcept>

// Errors of the internet mail library (message model, codecs, clients). They
// carry the library's own English texts; the callers decide what the user sees.
class EIdException : public std::runtime_error
{
public:
    explicit EIdException(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {}
    const QString &Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

class EIdMessageException : public EIdException
{
public:
    using EIdException::EIdException;
};

class EIdMessageCannotLoad : public EIdMessageException
{
public:
    using EIdMessageException::EIdMessageException;
};

class EIdCanNotCreateMessagePart : public EIdMessageException
{
public:
    using EIdMessageException::EIdMessageException;
};

// BinHex 4.0 data without its starting or terminating colon.
class EIdMissingColon : public EIdException
{
public:
    using EIdException::EIdException;
};
