#pragma once

#include "ui_mail_folder_dialog.h"

#include <QDialog>

#include <map>

class TDocDM;

// "Folder pocztowy": names a new folder and picks its parent, or picks the
// folder to move or copy messages to, or any folder.
class TMailFolderDlg : public QDialog, public Ui::TMailFolderDlg
{
    Q_OBJECT

public:
    enum TMode { NewFolder = 0, MoveMessages = 2, CopyMessages = 3, ChooseFolder = 4 };
    // `shownFolder` is the folder the mail list shows (0: none).
    TMailFolderDlg(TDocDM &dm, int mode, int shownFolder = 0, QWidget *parent = nullptr);

    void SelectFolder(int folderId);
    // The chosen folder's id, 0 when none.
    int FolderId() const;
    // The picture of a folder among the mail-folder images: 9 for the spam
    // folder, else its own picture, -1 for none.
    int FoldersTreeGetImageIndex(int folderId) const;

private:
    void fillTree();
    void updateOk();
    TDocDM &FDM;
    int FMode;
    int FShownFolder;
    std::map<int, int> FPictures; // folder id -> picture_id
};
