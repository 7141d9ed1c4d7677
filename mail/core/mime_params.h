#pragma once

#include <QString>

#include <vector>

// Parameters of a MIME header value (Content-Type, Content-Disposition):
// RFC 2045 5.1 with the extensions of RFC 2231 (name*=charset'lang'%XX and
// the continuations name*0, name*1*, ...).

struct TMimeParam
{
    QString name;  // lower case, with any "*" and section number as written
    QString value; // quotes and backslash escapes undone
};

// The parameters after the value's first ";".
std::vector<TMimeParam> ParseMimeParams(const QString &headerValue);

// The value of the parameter `name` (lower case): its plain form when
// present, else its RFC 2231 form decoded from its charset. `found` tells a
// parameter that is there but empty from one that is missing.
QString MimeParamValue(const std::vector<TMimeParam> &params, const QString &name, bool *found = nullptr);
QString MimeParamValue(const QString &headerValue, const QString &name, bool *found = nullptr);

// A parameter value as a quoted string (RFC 2045 5.1), quotes and backslashes
// escaped.
QString QuotedMimeParam(const QString &value);
