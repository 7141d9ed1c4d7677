#pragma once

// What the version-2 conversion needs of the windows and of the mail
// library. The program installs them at start-up (the mail library's
// InstallIdentityUpgradeServices, the upgrade dialog of datastore/ui); an
// empty one keeps its plain default: questions through platform/ui, no
// backup file chosen, texts in a plain form.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct TUpgradeServices
{
    // The upgrade dialog: nothing for Cancel, else whether "Utwórz kopię
    // zapasową" stayed checked.
    std::function<std::optional<bool>()> AskUpgrade;
    // The main window's backup save dialog: the chosen file or nothing.
    std::function<std::optional<QString>()> ChooseBackupFile;
    // The name of the first address of an address-list text, or its address
    // when the name is empty; empty without an address.
    std::function<QString(const QString &addressList)> FirstRecipientSortKey;
    // The HTML document the body composer builds from plain lines (font
    // "Arial", size 2).
    std::function<QString(const QStringList &lines)> PlainLinesToHtml;
};
TUpgradeServices &UpgradeServices();
