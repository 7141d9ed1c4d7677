#pragma once

#include "ui_new_messages_dialog.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QPainter;
class TZarvoDBGrid;
class TZvDataSet;
class TZvDataSource;
class TZvField;

// The header preview of a receive run: the server's messages from the
// worker's new-messages table, each marked to download, to mark as read or
// to delete on the server, with the totals of the choice. The flags chosen
// are written into the table itself. At most one exists: NewMessagesDlg
// points at it while it lives.
class TNewMessagesDlg : public QDialog, public Ui::TNewMessagesDlg
{
public:
    static constexpr int HelpContext = 18;

    // Owned by NewMessagesOwner when the dispatcher left one there, else a
    // window of its own.
    TNewMessagesDlg();
    ~TNewMessagesDlg() override;

    // The worker's table and its data source; the dialog owns neither (a
    // table given without a source gets one of the dialog's own).
    void SetNewMessages(TZvDataSet *table, TZvDataSource *source);
    TZvDataSet *NewMessages() const { return FTable; }
    TZvDataSource *DataSource() const { return FSource; }

    // "<marked>/<rows> (<marked size>/<all sizes>)" for downloading and deleting.
    void UpdateTotals();

    QAction *SetAllRead = nullptr;
    QAction *ClearAllRead = nullptr;
    QAction *SetAllReceive = nullptr;
    QAction *ClearAllReceive = nullptr;
    QAction *SetAllDelete = nullptr;
    QAction *ClearAllDelete = nullptr;
    QMenu *PopupMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createActions();
    void GridCellClick(const QModelIndex &index);
    void GridDrawColumnCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    void SetAllFlags(const QString &field, bool value);

    TZvDataSet *FTable = nullptr;
    TZvDataSource *FSource = nullptr;
    std::unique_ptr<TZvDataSource> FOwnSource;
};

// The open header preview, null when none is open.
extern TNewMessagesDlg *NewMessagesDlg;
// The window the next header preview belongs to; null for a window of its own.
extern QPointer<QWidget> NewMessagesOwner;

// The dispatcher's stop: an open login prompt or header preview closes with Cancel.
void CancelMailPrompts();
