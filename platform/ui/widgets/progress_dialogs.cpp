/*
 * Shows a busy window that does not close on the user's wish: the button, Escape and the close box
 * only raise a flag, which the working loop has to poll while it pumps events. The base class
 * keeps the flag, the bar and an animation that runs while the window is shown. Each derived class
 * records its latest instance in a file-level pointer, so other code can reach the open dialog.
 */
#include "platform/ui/widgets/progress_dialogs.h"

#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/program_images.h"

#include "ui_progress_dlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMovie>

namespace {

TProgressDlg *g_progress = nullptr;
TSearchProgressDlg *g_searchProgress = nullptr;

} // namespace

TProgressDlgBase::TProgressDlgBase(QWidget *owner, const QString &label, const QString &animationFile)
    : QDialog(owner), FUi(std::make_unique<Ui::TProgressForm>())
{
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FUi->Label->setText(label);
    connect(FUi->CancelBtn, &QPushButton::clicked, this, [this] { FCancelled = true; });

    // The animations are GIFs under another extension; a missing or broken one
    // leaves the dialog without animation.
    const QString path = zv::ui::ProgramImage(animationFile);
    if (QFileInfo::exists(path)) {
        auto *movie = new QMovie(path, "gif", this);
        if (movie->isValid()) {
            // Set for a valid movie only, so the show and hide handlers need just a null test.
            FAnimation = movie;
            FUi->Animator->setMovie(movie);
        } else {
            qCDebug(zvLogWidgets) << "Unreadable progress animation" << path;
            delete movie;
        }
    }
}

TProgressDlgBase::~TProgressDlgBase() = default;

void TProgressDlgBase::Step()
{
    QProgressBar *bar = FUi->ProgressBar;
    // A bar at 9 of 10 goes to 10 and stays there on further calls.
    if (bar->value() < bar->maximum())
        bar->setValue(bar->value() + 1);
}

void TProgressDlgBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FAnimation)
        FAnimation->start();
}

void TProgressDlgBase::hideEvent(QHideEvent *event)
{
    if (FAnimation)
        FAnimation->stop();
    QDialog::hideEvent(event);
}

// QDialog::reject is not called, as it would hide the window while the work still runs.
void TProgressDlgBase::reject() { FCancelled = true; }

void TProgressDlgBase::closeEvent(QCloseEvent *event)
{
    FCancelled = true;
    event->ignore();
}

TProgressDlg::TProgressDlg()
    : TProgressDlgBase(ProgressOwnerWindow(), QStringLiteral("Operacja w toku..."),
                       QStringLiteral("progress.dat"))
{
    g_progress = this;
}

TProgressDlg::~TProgressDlg()
{
    // A newer dialog may have taken the slot; destroying the older one must not clear it then.
    if (g_progress == this)
        g_progress = nullptr;
}

void TProgressDlg::StopAnimation(bool value)
{
    if (Animation())
        Animation()->stop();
    // The value is stored as given, so false withdraws an earlier cancel.
    SetCancelled(value);
}

QPointer<QWidget> &TProgressDlg::ProgressOwnerWindow()
{
    // The QPointer turns null when the window is destroyed, so a later dialog gets no dangling
    // owner.
    static QPointer<QWidget> owner;
    return owner;
}

TProgressDlg *TProgressDlg::Instance() { return g_progress; }

TSearchProgressDlg::TSearchProgressDlg(QWidget *owner)
    : TProgressDlgBase(owner, QStringLiteral("Trwa wyszukiwanie danych..."), QStringLiteral("scan.dat"))
{
    g_searchProgress = this;
}

TSearchProgressDlg::~TSearchProgressDlg()
{
    if (g_searchProgress == this)
        g_searchProgress = nullptr;
}

TSearchProgressDlg *TSearchProgressDlg::Instance() { return g_searchProgress; }
