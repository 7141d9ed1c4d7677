#pragma once

#include <QString>
#include <QStringList>

// Installs the mail library's parts of the version-2 identity conversion: the
// address parser for the recipient sort key and the body composer for the
// HTML descriptions. The program calls it once at start-up.
void InstallIdentityUpgradeServices();

// The two services themselves.
QString FirstRecipientSortKey(const QString &addressList);
QString PlainLinesToHtml(const QStringList &lines);
