/*
 * Reads mail server settings from INI text into a list of sections and answers look-ups by domain.
 * Load feeds the file to Parse, which keeps keys as plain text; Lookup interprets them and fills
 * in defaults for whatever is absent or unusable.
 */
#include "mail/core/mail_provider_table.h"

#include "foundation/program_ini.h"

#include <QFile>
#include <QRegularExpression>

QString TMailProviderTable::DefaultFileName() { return GetProgramFolder() + QStringLiteral("MailConf.ini"); }

TMailProviderTable TMailProviderTable::Load(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is read; anything beyond it is ignored.
    return Parse(QString::fromUtf8(f.read(1024 * 1024)));
}

TMailProviderTable TMailProviderTable::Parse(const QString &text)
{
    TMailProviderTable table;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString &raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            table.FSections.append({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=", lines with nothing before it, and keys that precede the first
        // section.
        if (eq <= 0 || table.FSections.isEmpty())
            continue;
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
        table.FSections.last().Keys.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return table;
}

QStringList TMailProviderTable::Domains() const
{
    QStringList out;
    for (const Section &s : FSections)
        out << s.Name;
    return out;
}

std::optional<TMailProvider> TMailProviderTable::Lookup(const QString &domain) const
{
    for (const Section &s : FSections) {
        // The first matching section wins, and so does the first of duplicate keys within it.
        if (s.Name.compare(domain, Qt::CaseInsensitive) != 0)
            continue;
        auto value = [&s](const char *key) -> std::optional<QString> {
            for (const auto &[k, v] : s.Keys)
                if (k.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                    return v;
            return std::nullopt;
        };
        // Only the number 1 switches a flag on; "true" or "yes" fails toInt and counts as 0.
        auto flag = [&](const char *key) { return value(key).value_or(QStringLiteral("0")).toInt() == 1; };
        auto number = [&](const char *key, int fallback) {
            bool ok = false;
            const int n = value(key).value_or(QString()).toInt(&ok);
            // Text, 0 or 70000 falls back to the default port.
            return ok && n > 0 && n <= 65535 ? n : fallback;
        };
        TMailProvider p;
        p.Domain = s.Name;
        p.POP3Server = value("POP3Server").value_or(s.Name);
        p.SMTPServer = value("SMTPServer").value_or(s.Name);
        p.POP3_SSL = flag("POP3_SSL");
        p.SMTP_SSL = flag("SMTP_SSL");
        // The SSL flags must be read first, as they choose the default ports.
        p.POP3Port = number("POP3Port", p.POP3_SSL ? 995 : 110);
        p.SMTPPort = number("SMTPPort", p.SMTP_SSL ? 465 : 25);
        p.FullAddressLogin = flag("LoginType");
        return p;
    }
    return std::nullopt;
}
