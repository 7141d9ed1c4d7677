#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDocDM;

// "Folder pocztowy": names a new folder and picks its parent, or picks the
// folder to move or copy messages to, or any folder.
class TMailFolderDlg : public QDialog
{
    Q_OBJECT

public:
    enum TMode { NewFolder = 0, MoveMessages = 2, CopyMessages = 3, ChooseFolder = 4 };
    // `shownFolder` is the folder the mail list shows (0: none).
    TMailFolderDlg(TDocDM &dm, int mode, int shownFolder = 0, QWidget *parent = nullptr);

    void SelectFolder(int folderId);
    // The chosen folder's id, 0 when none.
    int FolderId() const;

    QLabel *EditLabel = nullptr, *TreeLabel = nullptr;
    QLineEdit *FolderName = nullptr;
    QTreeWidget *FoldersTree = nullptr;
    QPushButton *OKBtn = nullptr, *AnulujBtn = nullptr, *Pomoc = nullptr;

private:
    void fillTree();
    void updateOk();
    TDocDM &FDM;
    int FMode;
    int FShownFolder;
};
