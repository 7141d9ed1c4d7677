#pragma once

#include "platform/ui/widgets/info_dialog.h"

#include <QString>

#include <memory>

namespace zv::ui {
class BooleanStore;
}

// The program's notices with a "do not ask next time" box, by name, with
// their texts, types and help topics. Those that remember the answer keep it
// in `storage` under "GUI\" + name; the others ask again after a restart.
struct TInfoDialogEntry
{
    const char *Name;
    TZvMsgDlgType Type;
    int HelpContext;
    QString Info; // empty when the caller sets it just before showing
    QString Prompt;
    bool Stored;
};

const TInfoDialogEntry *FindInfoDialogEntry(const QString &name);

// The dialog named (e.g. "ClosePromptDlg"), or none for an unknown name.
std::unique_ptr<TZvInfoDialog> CreateInfoDialog(const QString &name, zv::ui::BooleanStore *storage,
                                                QWidget *parentWindow = nullptr);
