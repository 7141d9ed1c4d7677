#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One section of the provider table: the servers of one mail domain.
struct TMailProvider
{
    QString Domain;
    QString POP3Server;
    QString SMTPServer;
    bool POP3_SSL = false;
    bool SMTP_SSL = false;
    int POP3Port = 110;
    int SMTPPort = 25;
    // The user name is the whole address (else the part before "@").
    bool FullAddressLogin = false;
};

// The provider table `MailConf.ini` of the program folder, read only: one
// section per mail domain (matched without regard to case) with the keys
// POP3Server, SMTPServer, POP3_SSL, SMTP_SSL, POP3Port, SMTPPort and
// LoginType. A missing file is an empty table.
class TMailProviderTable
{
public:
    static QString DefaultFileName();
    static TMailProviderTable Load(const QString &fileName = DefaultFileName());
    // Reads INI text (sections, key=value lines, ';' and '#' comments).
    static TMailProviderTable Parse(const QString &text);

    QStringList Domains() const;
    std::optional<TMailProvider> Lookup(const QString &domain) const;

private:
    struct Section
    {
        QString Name;
        QList<std::pair<QString, QString>> Keys;
    };
    QList<Section> FSections;
};
