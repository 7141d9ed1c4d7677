/*
 * Provides two text services, a sort key from an address list and HTML from plain lines, and
 * assigns both to the UpgradeServices() object.
 */
#include "mail/core/identity_upgrade_services.h"

#include "datastore/doc_upgrade_services.h"
#include "services/mime/email_address.h"
#include "services/mime/msg_body.h"

QString FirstRecipientSortKey(const QString &addressList)
{
    TIdEMailAddressList list;
    list.SetAddressText(addressList);
    if (list.Count() == 0)
        return QString();
    const TIdEMailAddressItem *first = list.GetItem(0);
    // The name is preferred and the address stands in when it is empty; a list without addresses
    // has already returned an empty key.
    return first->Name().isEmpty() ? first->Address() : first->Name();
}

QString PlainLinesToHtml(const QStringList &lines)
{
    TMsgBody body;
    body.FontName = QStringLiteral("Arial");
    body.FontSize = 2;
    body.HtmlSource = 0;
    body.Source = lines;
    body.BuildHtml();
    return body.ResultLines.join(QStringLiteral("\r\n"));
}

void InstallIdentityUpgradeServices()
{
    UpgradeServices().FirstRecipientSortKey = FirstRecipientSortKey;
    UpgradeServices().PlainLinesToHtml = PlainLinesToHtml;
}
