#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class TSplashForm;
}

// The product picture with a status line and a bar, shown at start-up and
// during the long operations on an identity's data. One instance lives as
// long as the program; the caller shows and hides it.
class TSplashForm : public QWidget
{
public:
    explicit TSplashForm(QWidget *parent = nullptr);
    ~TSplashForm() override;

    Ui::TSplashForm &Controls() { return *FUi; }

    void ShowProgress(const QString &text, int max, int position);
    // One step, unless the bar is at its maximum.
    void StepProgress();
    void SetStatus(const QString &text, int position);

    // Repainted with the splash while operations run (the main window).
    void SetMainWindow(QWidget *window) { FMainWindow = window; }

    // The instance the program keeps, or none.
    static TSplashForm *Instance();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void bringToFront(bool repaintMainWindow);

    static constexpr qint64 kFrameMs = 250;

    std::unique_ptr<Ui::TSplashForm> FUi;
    QPointer<QWidget> FMainWindow;
    QElapsedTimer FLastFrame; // the last painted step
    QTimer FPendingFrame;     // paints the steps after it
};
