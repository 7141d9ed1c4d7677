#pragma once

#include <QDialog>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// A message's source, read-only unless the caller enables editing.
class TMsgSourceDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TMsgSourceDlg(QWidget *parent = nullptr);
    // Makes the text writable and the buttons usable.
    void EnableEditing();

    QPlainTextEdit *Body = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;
};

// The message list's columns: which are shown and in what order.
class TMsgColumnsDlg : public QDialog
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

    QListWidget *ColumnList = nullptr;
    QPushButton *OKBtn = nullptr, *AnulujBtn = nullptr, *PomocBtn = nullptr, *UpBtn = nullptr,
                *DownBtn = nullptr;

private:
    void updateButtons();
    void swap(int a, int b);
    QStringList FFieldNames;
};

// Properties of a mail folder.
class TFolderInfoDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 98;
    explicit TFolderInfoDlg(QWidget *parent = nullptr);

    QLineEdit *FolderName = nullptr;
    QLabel *FolderSize = nullptr, *AllMsgCount = nullptr, *UnreadMsgCount = nullptr;
    QPushButton *OkBtn = nullptr, *AnulujBtn = nullptr, *PomocBtn = nullptr;
};
