#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Reading the texts other processes hand over: the fields of a "MAPISendMail"
// request and the percent escapes of mailto links.

// The next field of `text` up to `separator`, removed from `text` together with
// the separator. A text without the separator gives an empty field and stays
// whole (the rest of a request then becomes its attachment list); two
// separators in a row give an empty field.
QString SplitMAPIField(QString &text, QChar separator);

// Every "%" and the (at most) two characters after it become the byte they
// name in hexadecimal, or vanish when they name none; decoded bytes are not
// scanned again. When a "%" was met, the bytes are read as UTF-8, or as
// windows-1250 when they are not valid UTF-8.
QString DecodePercentEscapes(const QString &text);

// Every "<SMTP:", in any letter case, becomes "<".
QString StripSMTPPrefix(const QString &text);

// The fields of a "MAPISendMail" request, after decoding.
struct TMAPIMessage
{
    QString To, CC, BCC; // address list texts, "<SMTP:" already stripped
    QString Subject;
    QString Body;
    QString Attachments; // file paths, one per line
};

// Splits the request's bytes (UTF-8 text up to the first zero byte): lines are
// joined with CR LF after each, percent escapes decoded, then the five
// "#"-separated fields are taken and the rest is the attachment list.
TMAPIMessage ParseMAPISendMail(const QByteArray &data);
