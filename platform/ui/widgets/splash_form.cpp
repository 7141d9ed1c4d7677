#include "platform/ui/widgets/splash_form.h"

#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/program_images.h"

#include "ui_splash_form.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

TSplashForm *g_splash = nullptr;

const QColor kSkyBlue(166, 202, 240);

} // namespace

TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), FUi(std::make_unique<Ui::TSplashForm>())
{
    FUi->setupUi(this);
    QPalette palette = FUi->Panel->palette();
    palette.setColor(QPalette::Window, kSkyBlue);
    FUi->Panel->setPalette(palette);
    FUi->ProgressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: white; border: 1px solid rgb(120, 120, 120); }"
                       "QProgressBar::chunk { background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0,"
                       " stop: 0 rgb(247, 151, 9), stop: 1 rgb(238, 166, 17)); }"));

    const QString path = zv::ui::ProgramImage(QStringLiteral("zarvo_tessarium_splash.png"));
    const QPixmap logo(path);
    if (logo.isNull()) {
        qCDebug(zvLogWidgets) << "No splash picture at" << path;
    } else {
        // The window is as wide as the picture.
        FUi->Logo->setPixmap(logo);
        FUi->Logo->setMinimumSize(logo.size());
    }
    if (!g_splash)
        g_splash = this;
    FPendingFrame.setSingleShot(true);
    connect(&FPendingFrame, &QTimer::timeout, this, [this] { update(); });
}

TSplashForm::~TSplashForm()
{
    if (g_splash == this)
        g_splash = nullptr;
}

TSplashForm *TSplashForm::Instance() { return g_splash; }

void TSplashForm::ShowProgress(const QString &text, int max, int position)
{
    if (text != FUi->Status->text() || max != FUi->ProgressBar->maximum())
        FLastFrame.invalidate(); // a new operation shows at once
    FUi->Status->setText(text);
    FUi->ProgressBar->setRange(0, qMax(0, max));
    FUi->ProgressBar->setValue(qBound(0, position, FUi->ProgressBar->maximum()));
    bringToFront(true);
}

void TSplashForm::StepProgress()
{
    QProgressBar *bar = FUi->ProgressBar;
    if (bar->value() >= bar->maximum())
        return;
    bar->setValue(bar->value() + 1);
    bringToFront(true);
}

void TSplashForm::SetStatus(const QString &text, int position)
{
    if (text != FUi->Status->text())
        FLastFrame.invalidate(); // a new stage shows at once
    FUi->Status->setText(text);
    FUi->ProgressBar->setValue(qBound(0, position, FUi->ProgressBar->maximum()));
    bringToFront(false);
}

void TSplashForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Painting now, not when the event loop comes back: the work runs on this
// thread. A frame at most every kFrameMs, though: a whole window painted per
// step (hundreds of steps in a compaction) cost more than the work itself.
void TSplashForm::bringToFront(bool repaintMainWindow)
{
    if (FLastFrame.isValid() && FLastFrame.elapsed() < kFrameMs) {
        // The last step shows with the next frame, when the work lets the
        // event loop run.
        if (!FPendingFrame.isActive())
            FPendingFrame.start(int(kFrameMs - FLastFrame.elapsed()));
        return;
    }
    FPendingFrame.stop();
    FLastFrame.start();
    if (repaintMainWindow && FMainWindow && FMainWindow->isVisible())
        FMainWindow->repaint();
    if (isVisible()) {
        raise();
        repaint();
    }
}
