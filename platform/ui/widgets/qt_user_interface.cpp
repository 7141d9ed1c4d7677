/*
 * Answers the program's messages, questions, text prompts and progress displays with Qt dialogs,
 * callable from any thread. Public calls that touch widgets run through onMainThread, which makes
 * a worker wait for the result, so the main thread must be processing events and must not itself
 * be waiting for that worker. Messages and prompts first check for an ending session and then
 * return a stand-by answer without opening a window. Progress is either the splash window or a
 * dialog that can be cancelled; both map the caller's range to thousandths first.
 */
#include "platform/ui/widgets/qt_user_interface.h"

#include "platform/os/session_end.h"
#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/password_dialog.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/splash_form.h"
#include "platform/ui/widgets/window_title_fit.h"

#include "platform/ui/widgets/desktop_windows.h"
#include "ui_password_form.h"
#include "ui_progress_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>

namespace zv::ui {
namespace {

// A message box fixes its own size from its layout, narrower than the title
// bar needs for a short text: a spacer as wide as the title keeps it whole.
int execWithWholeTitle(QMessageBox &box)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // The layout adds its margins to the spacer, so they are taken off: a title 400 wide with
        // margins of 10 on both sides needs a spacer of 380. It goes into a new last row across
        // the full width.
        const QMargins m = grid->contentsMargins();
        grid->addItem(new QSpacerItem(TitleBarWidth(box) - m.left() - m.right(), 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box.exec();
}

// Runs `f` on the application's thread and returns its result.
template <typename F> auto onMainThread(F f) -> decltype(f())
{
    QCoreApplication *app = QCoreApplication::instance();
    // The thread test is needed, because a blocking queued call to the caller's own thread would
    // deadlock. Without an application object there is no thread to hand over to, so the call runs
    // in place.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    } else {
        // The result type has to be default-constructible. The lambda may refer to these locals
        // because this thread waits until it has run.
        R result{};
        QMetaObject::invokeMethod(
            app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap
{
    Button ours;
    QMessageBox::StandardButton qt;
};

// Read in both directions: for adding the buttons a caller asks for and for translating the
// pressed one back. A button without a row here can be neither shown nor returned by ask.
constexpr ButtonMap kButtons[] = {
    {Button::Ok, QMessageBox::Ok},           {Button::Cancel, QMessageBox::Cancel},
    {Button::Yes, QMessageBox::Yes},         {Button::No, QMessageBox::No},
    {Button::Abort, QMessageBox::Abort},     {Button::Retry, QMessageBox::Retry},
    {Button::Ignore, QMessageBox::Ignore},   {Button::YesToAll, QMessageBox::YesToAll},
    {Button::NoToAll, QMessageBox::NoToAll},
};

// Scales the caller's 64-bit range onto the bars' int range.
class ScaledRange
{
public:
    static constexpr int kSteps = 1000;
    void set(qint64 minimum, qint64 maximum)
    {
        FMin = minimum;
        // A maximum below the minimum collapses to an empty range, for which scaled returns 0.
        FMax = maximum > minimum ? maximum : minimum;
    }
    int scaled(qint64 position) const
    {
        // In the range 0 to 200, position 50 gives 50 * 1000 / 200 = 250, and position 300 gives
        // 1500, cut to 1000. Multiplying before dividing keeps the fraction that integer division
        // would otherwise lose.
        return FMax > FMin ? qBound(0, int((position - FMin) * kSteps / (FMax - FMin)), kSteps) : 0;
    }

private:
    qint64 FMin = 0;
    qint64 FMax = 0;
};

// Long operations that cannot be stopped show the splash window: the one the
// program keeps, or one of their own while none exists.
class SplashProgress : public Progress
{
public:
    SplashProgress(const QString &text, qint64 minimum, qint64 maximum) : FText(text)
    {
        FRange.set(minimum, maximum);
        FSplash = TSplashForm::Instance();
        if (!FSplash) {
            FSplash = new TSplashForm;
            // Decides the end of the window: one made here is deleted by the destructor, a
            // borrowed one is at most hidden.
            FOwnSplash = true;
        }
        // Has to be read before show, so that the destructor can leave a splash that was already
        // on screen where it was.
        FWasVisible = FSplash->isVisible();
        FSplash->show();
        FSplash->ShowProgress(text, ScaledRange::kSteps, 0);
        // Lets the window paint now, since the caller's work may keep the event loop waiting.
        QCoreApplication::processEvents();
    }
    ~SplashProgress() override
    {
        // The object may be dropped by a worker, but widgets may be destroyed only on the GUI
        // thread. The splash may also be gone by then, which the QPointer shows.
        onMainThread([this] {
            if (!FSplash)
                return;
            if (FOwnSplash)
                delete FSplash.data();
            else if (!FWasVisible)
                FSplash->hide();
        });
    }
    void setText(const QString &text) override
    {
        onMainThread([this, text] {
            // Kept because each later position update passes the text to the splash again.
            FText = text;
            if (FSplash)
                FSplash->SetStatus(text, FPosition);
        });
    }
    // Takes effect with the next setPosition; the position on screen is not recomputed. The range
    // is read and written in the calling thread, so range and position calls belong in one thread.
    void setRange(qint64 minimum, qint64 maximum) override { FRange.set(minimum, maximum); }
    void setPosition(qint64 position) override
    {
        const int scaled = FRange.scaled(position);
        onMainThread([this, scaled] {
            FPosition = scaled;
            if (FSplash) {
                FSplash->ShowProgress(FText, ScaledRange::kSteps, scaled);
                // Other pending events are delivered here too, so unrelated handlers can run
                // inside a position update.
                QCoreApplication::processEvents();
            }
        });
    }
    bool cancelled() const override { return false; }

private:
    QPointer<TSplashForm> FSplash;
    bool FOwnSplash = false;
    bool FWasVisible = false;
    QString FText;
    int FPosition = 0;
    ScaledRange FRange;
};

// Loops that can be stopped show "Operacja w toku..." with "Anuluj"; the
// operation's own text, when it gives one, takes the label's place.
class DialogProgress : public Progress
{
public:
    DialogProgress(QWidget *owner, const QString &text, const QString &caption, qint64 minimum,
                   qint64 maximum)
    {
        // The dialog's constructor takes its owner from this shared slot, so it is filled first.
        TProgressDlg::ProgressOwnerWindow() = owner;
        FDialog = new TProgressDlg;
        FDialog->setWindowTitle(caption);
        // Set before show. It keeps the user out of the other windows while events are pumped in
        // the middle of the work.
        FDialog->setWindowModality(Qt::ApplicationModal);
        FDialog->Controls().ProgressBar->setRange(0, ScaledRange::kSteps);
        if (!text.isEmpty())
            FDialog->Controls().Label->setText(text);
        FRange.set(minimum, maximum);
        FDialog->show();
        QCoreApplication::processEvents();
    }
    ~DialogProgress() override
    {
        // The dialog may already have been destroyed with its owner; the pointer is then null and
        // the delete does nothing.
        onMainThread([this] { delete FDialog.data(); });
    }
    void setText(const QString &text) override
    {
        onMainThread([this, text] {
            // An empty text keeps the label shown so far.
            if (FDialog && !text.isEmpty())
                FDialog->Controls().Label->setText(text);
        });
    }
    void setRange(qint64 minimum, qint64 maximum) override { FRange.set(minimum, maximum); }
    void setPosition(qint64 position) override
    {
        const int scaled = FRange.scaled(position);
        onMainThread([this, scaled] {
            if (FDialog) {
                FDialog->Controls().ProgressBar->setValue(scaled);
                // For a loop on the main thread, this is where a click on the cancel button gets
                // through and raises the flag read by cancelled.
                QCoreApplication::processEvents();
            }
        });
    }
    bool cancelled() const override
    {
        // A dialog that no longer exists counts as cancelled, so the loop ends instead of running
        // on with no way to stop it.
        return onMainThread([this] { return FDialog ? FDialog->Cancelled() : true; });
    }

private:
    QPointer<TProgressDlg> FDialog;
    ScaledRange FRange;
};

// Passwords are asked in the program's password form; the prompt names the
// identity itself, so the form's identity line stays hidden.
std::optional<QString> askSecret(QWidget *owner, const QString &prompt, const QString &caption,
                                 const QString &initial)
{
    TPasswordForm form(VisibleOwner(owner));
    Ui::TPasswordForm &c = form.Controls();
    form.setWindowTitle(caption);
    c.IdentityCaption->hide();
    c.Identity->hide();
    c.PromptLabel->setText(prompt);
    c.Password->setText(initial);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    // An accepted empty password comes back as an empty string, which callers can tell from the
    // nullopt of a cancel.
    return c.Password->text();
}

// Once the session's end has begun nobody is there to answer: what would
// have been asked is logged and the end goes on.
bool endingSession(const QString &text)
{
    if (!zv::os::SessionEnd::instance().Begun())
        return false;
    qCWarning(zvLogWidgets) << "not shown at the end of the session:" << text;
    return true;
}

// The answer that lets an ending session go on without doing more.
Button unattendedAnswer(Buttons buttons, Button defaultButton)
{
    // Cancel is tried before No: Yes, No and Cancel give Cancel, Yes and No give No, and Ok alone
    // gives the caller's default.
    for (Button b : {Button::Cancel, Button::No})
        if (buttons & b)
            return b;
    return defaultButton;
}

} // namespace

void QtUserInterface::setOwnerProvider(std::function<QWidget *()> provider) { FOwner = std::move(provider); }

// Asked anew for each dialog, so a change of the active window is followed. Without a provider
// ActiveOwner gets null.
QWidget *QtUserInterface::owner() const { return ActiveOwner(FOwner ? FOwner() : nullptr); }

void QtUserInterface::showMessage(const QString &text, const QString &caption, Icon icon)
{
    onMainThread([&] {
        if (endingSession(text))
            return;
        QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, owner());
        execWithWholeTitle(box);
    });
}

Button QtUserInterface::ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                            Button defaultButton)
{
    return onMainThread([&] {
        if (endingSession(text))
            return unattendedAnswer(buttons, defaultButton);
        QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, owner());
        for (const ButtonMap &m : kButtons)
            if (buttons & m.ours)
                box.addButton(m.qt);
        // Follows the adding of the buttons, because only a button already in the box can become
        // its default.
        for (const ButtonMap &m : kButtons)
            if (m.ours == defaultButton)
                box.setDefaultButton(m.qt);
        const auto pressed = static_cast<QMessageBox::StandardButton>(execWithWholeTitle(box));
        for (const ButtonMap &m : kButtons)
            if (m.qt == pressed)
                return m.ours;
        // Reached when the box's result matches no row of the table.
        return Button::None;
    });
}

std::optional<QString> QtUserInterface::askText(const QString &prompt, const QString &caption,
                                                const QString &initial, bool secret)
{
    return onMainThread([&]() -> std::optional<QString> {
        // Only the prompt is passed to the log, not the initial text, which may be a password.
        if (endingSession(prompt))
            return std::nullopt;
        if (secret)
            return askSecret(owner(), prompt, caption, initial);
        bool ok = false;
        const QString value =
            QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, initial, &ok);
        // getText returns an empty string for a cancel as well as for an empty entry; the flag
        // tells them apart.
        if (!ok)
            return std::nullopt;
        return value;
    });
}

std::unique_ptr<Progress> QtUserInterface::beginProgress(const QString &text, const QString &caption,
                                                         qint64 minimum, qint64 maximum, bool cancellable)
{
    // The constructors create and show widgets, so they have to run on the main thread. The splash
    // variant takes neither caption nor owner.
    return onMainThread([&]() -> std::unique_ptr<Progress> {
        if (!cancellable)
            return std::make_unique<SplashProgress>(text, minimum, maximum);
        return std::make_unique<DialogProgress>(owner(), text, caption, minimum, maximum);
    });
}

void QtUserInterface::setBusy(bool busy)
{
    onMainThread([busy] {
        // Qt stacks override cursors, so each true needs its own false: after two true calls and
        // one false the wait cursor still shows.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

} // namespace zv::ui
