#pragma once

#include <QString>
#include <QStringList>

// The mail library's side of the version-2 identity conversion's services
// (datastore/doc_upgrade_services.h). Installs the address parser for the
// recipient sort key and the body composer for the HTML descriptions; the
// program calls it once at start-up.
void InstallIdentityUpgradeServices();

// The two services themselves.
QString FirstRecipientSortKey(const QString &addressList);
QString PlainLinesToHtml(const QStringList &lines);
