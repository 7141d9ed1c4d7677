#pragma once

#include "ui_properties_dialog.h"

#include <QDialog>

class QFileDialog;
class TZvDBDescr3;
class TZvIdentity;
class TZvIdentityList;

// Shows the open identity's name, folder, owner, last backup and database
// size. OK refuses a name the identity list cannot hold and writes the
// owner into the descriptor; the caller writes the descriptor and applies a
// changed name or folder.
class TPropertiesDlg : public QDialog, public Ui::TPropertiesDlg
{
public:
    static constexpr int HelpContext = 48;

    explicit TPropertiesDlg(QWidget *parent = nullptr);

    // Fills the controls. `identities` (when given) is checked for names
    // that would collide in the list on OK.
    void SetIdentity(const TZvIdentity &identity, TZvDBDescr3 &descriptor,
                     const TZvIdentityList *identities = nullptr);

    QFileDialog *BrowseFolderDlg = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BrowseBtnClick();
    void OKBtnClick();

    TZvDBDescr3 *FDescriptor = nullptr;
    const TZvIdentityList *FIdentities = nullptr;
    int FOwnIndex = -1;
};

// The size of an identity's database: the files of the program's table list
// ("Zarvo3.lst") found in the folder, but the descriptor, plus the files
// directly in its "Attachments/" folder. Listed files that are missing count
// nothing.
qint64 IdentityDatabaseSize(const QString &identityFolder, const QString &programFolder);
