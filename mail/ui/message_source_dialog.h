#pragma once

#include "ui_folder_info_dialog.h"
#include "ui_message_columns_dialog.h"
#include "ui_message_source_dialog.h"

#include <QDialog>
#include <QStringList>

// A message's source, read-only unless the caller enables editing.
class TMsgSourceDlg : public QDialog, public Ui::TMsgSourceDlg
{
    Q_OBJECT

public:
    explicit TMsgSourceDlg(QWidget *parent = nullptr);
    // Makes the text writable and the buttons usable.
    void EnableEditing();
};

// The message list's columns: which are shown and in what order.
class TMsgColumnsDlg : public QDialog, public Ui::TMsgColumnsDlg
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 99;
    explicit TMsgColumnsDlg(QWidget *parent = nullptr);
    void AddColumn(const QString &caption, const QString &fieldName, bool shown);
    QStringList FieldNames() const { return FFieldNames; }
    bool Checked(int index) const;
    void ColumnUpExecute();
    void ColumnDownExecute();
    // The picture of the mail-message images that stands for a column
    // instead of its caption, -1 for a column shown by its caption.
    static int ColumnPicture(const QString &fieldName);

private:
    void updateActions();
    void swap(int a, int b);
    QStringList FFieldNames;
};

// Properties of a mail folder.
class TFolderInfoDlg : public QDialog, public Ui::TFolderInfoDlg
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 98;
    explicit TFolderInfoDlg(QWidget *parent = nullptr);
};
