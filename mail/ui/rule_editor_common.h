#pragma once

#include <QString>
#include <QStringList>

class TDocDM;

// The rule vocabulary of the rule dialogs and their folder look-ups.
namespace zv::mail::ui {

QStringList RuleKindItems();     // kinds 1..4
QStringList RuleModeItems();     // ALL, ANY
QStringList RuleFieldItems();    // fields 1..6
QStringList RuleOperatorItems(); // operators 1..7
QStringList RuleActionItems();   // actions 1..10
// Actions whose parameter is a folder, a text, a program.
bool ActionTakesFolder(int action);
bool ActionTakesText(int action);
bool ActionTakesProgram(int action);

// The name of a folder ("" when there is none with that id).
QString FolderName(TDocDM &dm, int folderId);
// The id of the first folder with that name (0 when none).
int FolderIdByName(TDocDM &dm, const QString &name);
// A new local folder below the local folders; returns its id.
int CreateLocalFolder(TDocDM &dm, const QString &name);
// Id of a row found by its name in `accounts` or `groups`; "0" when none.
QString AccountIdText(TDocDM &dm, const QString &accountName);
QString GroupIdText(TDocDM &dm, const QString &groupName);
QString AccountNameOf(TDocDM &dm, const QString &idText);
QString GroupNameOf(TDocDM &dm, const QString &idText);
QStringList AccountNames(TDocDM &dm);
QStringList GroupNames(TDocDM &dm);
QStringList RuleNames(TDocDM &dm);

} // namespace zv::mail::ui
