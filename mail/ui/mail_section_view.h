#pragma once

#include "mail/ui/mail_view_commands.h"
#include "services/sections/section_view.h"

#include <QKeySequence>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class TDocDM;
class TMailForm;

// The Mail section in the main window's frame: the mail view with its
// message and folder commands as actions, on the menus "&Edycja", "&Widok",
// "Wia&domość" and "&Folder" that the main window shows while the section
// is in front, on the pop-up menus of the list and the tree and on the main
// tool bar's section buttons.
class TMailSectionView : public QWidget, public TSectionView, public TMailViewState
{
    Q_OBJECT
public:
    TMailSectionView(TDocDM &dm, QWidget *parent = nullptr);
    ~TMailSectionView() override;

    TMailForm *Form() const { return FForm; }
    TMailViewCommands &Commands() { return *FCommands; }
    // An action by its object name ("ReplyMsg", "NewFolder", ...), or none.
    QAction *Action(const QString &name) const;
    // Enables, shows and checks the actions by the current row and the
    // preview, as the menus and buttons show them.
    void UpdateActions();

    QMenu *EditMenu = nullptr, *MessageMenu = nullptr, *FolderMenu = nullptr, *pmMessages = nullptr,
          *pmFolders = nullptr, *pmForward = nullptr;

    // TSectionView
    TZvDataSource *MainDataSource() override;
    // A folder (rkFolder) is selected in the folder tree.
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QMenu *ToolbarMenu(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

    // TMailViewState
    QWidget *Owner() override { return this; }
    qint64 ShownMessageId() const override;
    int ChosenFolderId() const override;
    int AccountFilter() const override;
    void CurrentMessageChanged() override;
    void StopReadTimer() override;
    void PreviewCurrentMessage() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QAction *makeAction(const char *name, const QString &text, const QKeySequence &key,
                        const std::function<void()> &run);
    void createActions();
    void setToolImages();
    void createMenus();
    // What leaves the preview: links opened outside, the status text, read
    // receipts and the settings dialog.
    void connectPreview();
    void runCommand(const QString &name);

    TDocDM &FDM;
    TMailForm *FForm = nullptr;
    std::unique_ptr<TMailViewCommands> FCommands;
    std::map<QString, QAction *> FActions;
    QActionGroup *FPriorityGroup = nullptr;
    // The "Załączniki" sub-menus: shown for a message with attachments.
    QList<QAction *> FAttachmentMenus;
    // The actions' enabling follows the view as the idle updates of a
    // classic action list do.
    QTimer FUpdateTimer;
};
