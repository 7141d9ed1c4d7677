#include "sms/ui/sms_stat_dialog.h"

#include "platform/ui/widgets/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMovie>

TSMSStatDlg::TSMSStatDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlag(Qt::Window); // a task-bar button of its own
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        if (OnCancel)
            OnCancel();
    });
}

TSMSStatDlg::~TSMSStatDlg() = default;

void TSMSStatDlg::ShowProgress(int sent, int total)
{
    if (!isVisible())
        show();
    Status->setText(QStringLiteral("Wysłano %1/%2 SMS'ów").arg(sent).arg(total));
}

void TSMSStatDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnScreen(this);
    // The animation is decoration: a missing or bad file shows nothing.
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Images/transmission.dat"));
    if (!FMovie && QFile::exists(file)) {
        FMovie = std::make_unique<QMovie>(file, QByteArrayLiteral("gif"));
        if (FMovie->isValid()) {
            Animator->setMovie(FMovie.get());
            FMovie->start();
        } else {
            FMovie.reset();
        }
    }
}

void TSMSStatDlg::closeEvent(QCloseEvent *event)
{
    if (FMovie)
        FMovie->stop();
    QDialog::closeEvent(event);
}

void TSMSStatDlg::reject()
{
    // Escape does what Cancel does; the run closes the window when it ends.
    if (OnCancel)
        OnCancel();
}
