/*
 * Cuts the sender's text at most once, so an entry gets either a nickname or a first and last
 * name.
 */
#include "mail/core/sender_name.h"

TSenderName SplitSenderName(const QString &name, const QString &address)
{
    QString text = name;
    QChar separator = u' ';
    if (text.isEmpty()) {
        const qsizetype at = address.indexOf(u'@');
        text = at < 0 ? address : address.left(at);
        separator = u'.';
    }
    TSenderName r;
    const qsizetype split = text.indexOf(separator);
    if (split < 0) {
        r.Nickname = text;
        r.SearchName = r.DisplayName = text;
    } else {
        // "Anna Maria Nowak" gives "Anna" and "Maria Nowak", so SearchName is "Maria Nowak, Anna".
        r.FirstName = text.left(split);
        r.LastName = text.mid(split + 1);
        r.SearchName = r.LastName + QStringLiteral(", ") + r.FirstName;
        r.DisplayName = r.FirstName + u' ' + r.LastName;
    }
    return r;
}
