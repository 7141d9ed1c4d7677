#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;
class QTableWidget;
class QTimeEdit;
class QToolButton;
class TDocDM;
class TZvSectionHost;

// "Wyślij SMS": one text to recipients picked from the address book (persons
// with a mobile number and whole groups), typed, or loaded from a text file.
// Sending writes one queued `sms` row per recipient, in one transaction
// with the removal of the queued row being edited, and either starts the
// queue run or leaves the rows queued. Several may be open at once; each is
// a window of its own in the main window's list of open windows.
class TSMSEditForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 57;
    struct Recipient
    {
        QString Name;
        QString Address; // the number
        bool Group = false;
        QString Text() const;
    };
    // A row of the address list: a person ("A") or a group ("G").
    struct ListEntry
    {
        QChar Kind;
        int Id = 0;
        QString SearchName, DisplayName;
        int DefaultPhoneId = 0;
        int GroupCount = 0;
    };

    TSMSEditForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TSMSEditForm() override;

    // NewSMS: one recipient (either may be empty) and a text.
    void Prepare(const QString &name, const QString &number, const QString &text);
    // EditSMS: the queued row `smsId`, replaced when sent.
    bool LoadQueued(qint64 smsId);
    qint64 EditedSmsId() const { return FEditedSmsId; }

    // ---- the window's operations ----
    void AddRecipient(const QString &name, const QString &number, bool refresh);
    void AddSelectedToRecipients();
    void RemoveSelectedFromRecipients();
    void RemoveAddressFromRecipients(int addressId);
    bool IsSelectedInRecipients(int listRow) const;
    void FillRecipientsGrid();
    bool CheckRecipients();
    int CountRecipients() const;
    static QString DigitsOnly(const QString &text);
    // The counter's text: a line break counts two characters, 80 a part.
    static QString LengthText(const QString &message);
    // Reads numbers from a text file, one a line; other lines are skipped.
    void LoadRecipientsFromFile(const QString &fileName);
    void ClearRecipientsExecute();
    // The search edit's Enter and the add button.
    void AddFromSearchEdit();
    // True when the rows were stored (and the window closes).
    bool StoreMessages(bool later);
    void SetRecipientText(int row, const QString &text);

    const QList<Recipient> &Recipients() const { return FRecipients; }
    const QList<ListEntry> &AddressList() const { return FList; }
    const QList<int> &RecipientKeys() const { return FKeys; }
    int ListRow(QChar kind, int id) const;
    void SetCurrentListRow(int row);

    // The file dialog (tests answer it).
    std::function<QString()> AskOpenFile;

    // ---- actions and controls ----
    QAction *SendNow, *SendLater, *RecipientsFromFile, *ClearRecipients, *AddToRecipients, *DelFromRecipients;
    QLineEdit *RecipientEdit = nullptr;
    QToolButton *AddRecipientBtn = nullptr;
    QTableWidget *NumbersGrid = nullptr;
    QLineEdit *SenderName = nullptr;
    QTableWidget *RecipientsGrid = nullptr;
    QRadioButton *SMSProItem = nullptr, *SMSEcoItem = nullptr, *SMS2WayItem = nullptr,
                 *SMSFlashItem = nullptr;
    QPlainTextEdit *Msg = nullptr;
    QLabel *MsgLength = nullptr;
    QCheckBox *cbSendDateTime = nullptr;
    QDateEdit *SendDate = nullptr;
    QTimeEdit *SendTime = nullptr;
    QLabel *LinkLabel = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *RecipientCount = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void PrepareForm();
    void loadAddressList();
    void fillNumbersGrid();
    void updateActions();
    void updateCount();
    void MarkNumberOwners(const QString &number);
    void UnmarkNumberOwners(const QString &number);
    QList<Recipient> groupMembers(int groupId, QList<int> *ids = nullptr) const;
    QString addressNumber(const ListEntry &entry) const;
    QList<int> numberOwners(const QString &number) const;
    QStringList cellNumbers(int addressId) const;
    int messageType() const;
    void recipientsGridChanged(int row);

    TDocDM &FDM;
    TZvSectionHost &FHost;
    QList<ListEntry> FList;
    QList<Recipient> FRecipients;
    QList<int> FKeys;
    qint64 FEditedSmsId = 0;
    bool FFilling = false;
};

// Opens a composer on `host`'s identity without waiting; none when no
// identity is open. Registered as the "NewSMS" {name, number, text} service.
TSMSEditForm *OpenSmsComposer(TZvSectionHost &host, const QString &name, const QString &number,
                              const QString &text);
