#pragma once

#include <QString>

class QWidget;
class TDocDM;
class TZvDataSet;

// Texts and small steps shared by the address book's dialogs.
namespace zv::contacts::ui {

QString PersonExistsText(const QString &name);
QString PersonNotFoundText(const QString &typed);
QString NoIdentifyingInfoText();
QString SearchNameMissingText();
QString DisplayNameMissingText();
QString InvalidEMailText();

void EnsureOpen(TZvDataSet &ds);
// The id of the connection type named `text` (case-insensitive prefix, as
// the find edits search), adding a row of that name when none begins so.
int FindOrAddConnectType(TDocDM &dm, const QString &text);
// Shows the error being handled (inside a catch) and logs it.
void ShowCurrentError(const char *what);
// The main window when it is shown, for owning the dialogs.
QWidget *DialogOwner(QWidget *owner);

} // namespace zv::contacts::ui
