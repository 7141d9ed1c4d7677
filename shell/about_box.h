#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TAboutBox;
}

// The program's information window ("Informacja"): picture, name and version,
// home page, legal notice and the licences of what the program is built with.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    static const QString ProductName;
    static const QString ProductVersion;

    // `owner` is the main window; without one (opened from the tray while the
    // main window is hidden) the box is a window of its own.
    explicit TAboutBox(QWidget *owner = nullptr);
    ~TAboutBox() override;

    // Opens the home-page address; the desktop's handler unless replaced.
    std::function<void(const QString &url)> OpenURL;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
};
