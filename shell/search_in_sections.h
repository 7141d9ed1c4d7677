#pragma once

#include "shell/search.h"

#include <QString>

#include <functional>

class QWidget;
class TDocDM;
class TZvSectionHost;

// The find dialog: the user picks the section, the criteria, all or any of
// them and case sensitivity. It is made on first use and keeps its choices
// between searches. Tests install their own; without one the find action
// shows TFindDlg and searches by the sections' own definitions.
struct TFindDialogService
{
    // Shows the dialog modally over Owner; true for OK.
    std::function<bool(TFindChoices &Choices, QWidget *Owner)> Execute;
    // The find definition the dialog holds for a section, or none.
    std::function<const TFindDef *(TZarvoSection Section)> Definition;
    TFindChoices Choices;
};
TFindDialogService &FindDialogService();

// The find action: the dialog (with Text as the first row's value of the
// criterion Criterion unless that is -1), the search with its progress
// window, and the hits in the mail or address view or in the results
// window. A query error propagates after the main window is enabled again.
// Host is the main window's face to the sections (its MainWindow() owns the
// dialog and the results window); CanLeaveSection asks whether the results
// window may take the user to another section.
void FindInSections(TZvSectionHost &Host, TDocDM *Dm, std::function<bool()> CanLeaveSection, int Criterion,
                    const QString &Text);
