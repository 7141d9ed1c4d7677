#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QMovie;
namespace Ui {
class TProgressForm;
}

// The two small "busy" dialogs of loops that run on the main thread: an
// animation, a fixed label, a bar and "Anuluj". They run nothing themselves:
// the caller does the work, steps the bar, pumps events and reads Cancelled.
class TProgressDlgBase : public QDialog
{
public:
    ~TProgressDlgBase() override;

    Ui::TProgressForm &Controls() { return *FUi; }
    bool Cancelled() const { return FCancelled; }
    void SetCancelled(bool value) { FCancelled = value; }
    // One step of the bar (at its maximum nothing happens).
    void Step();
    // The animation, or none when its file is missing or unreadable.
    QMovie *Animation() const { return FAnimation; }

protected:
    TProgressDlgBase(QWidget *owner, const QString &label, const QString &animationFile);
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Escape and the close box ask to stop, as "Anuluj" does; the caller's
    // loop closes the window.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::TProgressForm> FUi;
    QMovie *FAnimation = nullptr;
    bool FCancelled = false;
};

// "Operacja w toku...": at most one at a time, owned by ProgressOwnerWindow
// (set by the caller before creating it; none gives a taskbar button).
class TProgressDlg : public TProgressDlgBase
{
public:
    TProgressDlg();
    ~TProgressDlg() override;

    // Stops the animation and sets Cancelled, so a running loop ends.
    void StopAnimation(bool value);

    static QPointer<QWidget> &ProgressOwnerWindow();
    // The open dialog, or none.
    static TProgressDlg *Instance();
};

// "Trwa wyszukiwanie danych...": one shared instance owned by the main window.
class TSearchProgressDlg : public TProgressDlgBase
{
public:
    explicit TSearchProgressDlg(QWidget *owner = nullptr);
    ~TSearchProgressDlg() override;

    static TSearchProgressDlg *Instance();
};
