#pragma once

#include "platform/core/error.h"

#include <QString>

#include <stdexcept>

// Errors of the internet mail library (message model, codecs, clients). They
// carry the library's own English texts; the callers decide what the user sees.
class EIdException : public zv::Error
{
public:
    explicit EIdException(const QString &message) : zv::Error(0, message) {}
    const QString &Message() const noexcept { return text(); }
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
