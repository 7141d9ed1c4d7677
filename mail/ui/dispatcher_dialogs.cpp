/*
 * Two dialogs around a send/receive run: one collects accounts and options and hands them to a
 * callback, the other counts down before a running transfer is stopped. The first reads its
 * choices straight from its widgets, so StartRuns must be called while the dialog still exists.
 * The second is driven by a one-second timer that accepts it unless the user answers earlier.
 */
#include "mail/ui/dispatcher_dialogs.h"

#include "foundation/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

TCheckAccountDlg *CheckAccountDlg = nullptr;

TCheckAccountDlg::TCheckAccountDlg(const QStringList &accountNames, QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    CheckAccountDlg = this;
    AccountList->addItems(accountNames);
    if (AccountList->count() > 0)
        AccountList->item(0)->setSelected(true);
    AccountList->setCurrentRow(0);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Action, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Header preview and only-new apply to receiving.
        RecvHeaders->setEnabled(index != 1);
        NewMessages->setEnabled(index != 1);
    });
}

TCheckAccountDlg::~TCheckAccountDlg()
{
    // A newer dialog may have taken over the global pointer, so it is cleared only if it still
    // points here.
    if (CheckAccountDlg == this)
        CheckAccountDlg = nullptr;
}

QStringList TCheckAccountDlg::SelectedAccounts() const
{
    QStringList out;
    for (int i = 0; i < AccountList->count(); ++i)
        if (AccountList->item(i)->isSelected())
            out << AccountList->item(i)->text();
    return out;
}

void TCheckAccountDlg::StartRuns(const std::function<void(const QString &, int, bool, bool)> &start) const
{
    // The "only new" box is passed on inverted, as "all messages". For mode 1 both boxes are
    // merely disabled, so their check marks still reach the callback.
    for (const QString &name : SelectedAccounts())
        start(name, Mode(), RecvHeaders->isChecked(), !NewMessages->isChecked());
}

TCloseDispatcherDlg::TCloseDispatcherDlg(std::function<bool()> runBusy, QWidget *parent)
    : QDialog(parent), FRunBusy(std::move(runBusy))
{
    setupUi(this);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    const QString icon =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Images/warning.ico"));
    if (QFileInfo::exists(icon)) {
        const QPixmap picture(icon);
        if (!picture.isNull()) {
            WarnImage->setPixmap(picture);
            WarnImage->setFixedSize(picture.size());
        }
    }
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TCloseDispatcherDlg::TimerTimer);
    Timer->start();
}

void TCloseDispatcherDlg::TimerTimer()
{
    // Starts from 15: the first tick shows 14 and the fifteenth reaches 0 and accepts. FRunBusy is
    // called on every tick, so it must hold a callable.
    --FSecondsLeft;
    TimeLabel->setText(QString::number(std::max(FSecondsLeft, 0)));
    if (!FRunBusy() || FSecondsLeft <= 0) {
        Timer->stop();
        accept();
    }
}
