#include "platform/ui/widgets/qt_user_interface.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

namespace zv::ui {
namespace {

// Runs `f` on the application's thread and returns its result.
template <typename F> auto onMainThread(F f) -> decltype(f())
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    } else {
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

constexpr ButtonMap kButtons[] = {
    {Button::Ok, QMessageBox::Ok},           {Button::Cancel, QMessageBox::Cancel},
    {Button::Yes, QMessageBox::Yes},         {Button::No, QMessageBox::No},
    {Button::Abort, QMessageBox::Abort},     {Button::Retry, QMessageBox::Retry},
    {Button::Ignore, QMessageBox::Ignore},   {Button::YesToAll, QMessageBox::YesToAll},
    {Button::NoToAll, QMessageBox::NoToAll},
};

class QtProgress : public Progress
{
public:
    QtProgress(QWidget *owner, const QString &text, const QString &caption, qint64 minimum, qint64 maximum,
               bool cancellable)
        : FDialog(
              new QProgressDialog(text, cancellable ? QStringLiteral("Anuluj") : QString(), 0, 1000, owner))
    {
        FDialog->setWindowTitle(caption);
        FDialog->setWindowModality(Qt::ApplicationModal);
        FDialog->setMinimumDuration(300);
        FDialog->setAutoReset(false);
        FDialog->setAutoClose(false);
        setRange(minimum, maximum);
    }
    ~QtProgress() override
    {
        onMainThread([this] { delete FDialog.data(); });
    }
    void setText(const QString &text) override
    {
        onMainThread([this, text] {
            if (FDialog)
                FDialog->setLabelText(text);
        });
    }
    void setRange(qint64 minimum, qint64 maximum) override
    {
        FMin = minimum;
        FMax = maximum > minimum ? maximum : minimum;
    }
    void setPosition(qint64 position) override
    {
        // The dialog's own range is int; scale ours onto 0..1000.
        const int scaled = FMax > FMin ? int((position - FMin) * 1000 / (FMax - FMin)) : 0;
        onMainThread([this, scaled] {
            if (FDialog) {
                FDialog->setValue(qBound(0, scaled, 1000));
                QCoreApplication::processEvents();
            }
        });
    }
    bool cancelled() const override
    {
        return onMainThread([this] { return FDialog ? FDialog->wasCanceled() : true; });
    }

private:
    QPointer<QProgressDialog> FDialog;
    qint64 FMin = 0;
    qint64 FMax = 0;
};

} // namespace

void QtUserInterface::setOwnerProvider(std::function<QWidget *()> provider) { FOwner = std::move(provider); }

QWidget *QtUserInterface::owner() const { return FOwner ? FOwner() : nullptr; }

void QtUserInterface::showMessage(const QString &text, const QString &caption, Icon icon)
{
    onMainThread([&] {
        QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, owner());
        box.exec();
    });
}

Button QtUserInterface::ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                            Button defaultButton)
{
    return onMainThread([&] {
        QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, owner());
        for (const ButtonMap &m : kButtons)
            if (buttons & m.ours)
                box.addButton(m.qt);
        for (const ButtonMap &m : kButtons)
            if (m.ours == defaultButton)
                box.setDefaultButton(m.qt);
        const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const ButtonMap &m : kButtons)
            if (m.qt == pressed)
                return m.ours;
        return Button::None;
    });
}

std::optional<QString> QtUserInterface::askText(const QString &prompt, const QString &caption,
                                                const QString &initial, bool secret)
{
    return onMainThread([&]() -> std::optional<QString> {
        bool ok = false;
        const QString value = QInputDialog::getText(
            owner(), caption, prompt, secret ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
        if (!ok)
            return std::nullopt;
        return value;
    });
}

std::unique_ptr<Progress> QtUserInterface::beginProgress(const QString &text, const QString &caption,
                                                         qint64 minimum, qint64 maximum, bool cancellable)
{
    return onMainThread([&]() -> std::unique_ptr<Progress> {
        return std::make_unique<QtProgress>(owner(), text, caption, minimum, maximum, cancellable);
    });
}

void QtUserInterface::setBusy(bool busy)
{
    onMainThread([busy] {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

} // namespace zv::ui
