#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QScrollArea;
class QSpinBox;

namespace zv::print {
class TReport;
}
namespace Ui {
class TPrintPreviewDlg;
}

// The preview of any printout: page, zoom and print. It paints the same
// pages the printer gets.
class TPrintPreviewDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 65;
    // `owner`: the window the preview belongs to; none: a window of its own.
    TPrintPreviewDlg(zv::print::TReport &report, QWidget *owner = nullptr);
    ~TPrintPreviewDlg() override;

    int CurrentPage() const { return FPage; }
    void SetPage(int page);
    int Zoom() const;
    void SetZoom(int percent);
    void FitWholePage();
    void FitPageWidth();
    // Sends the pages to the printer (or a PDF file on a machine without one).
    std::function<void()> PrintAction;

private:
    void updateStatus();

    zv::print::TReport &FReport;
    std::unique_ptr<Ui::TPrintPreviewDlg> ui;
    int FPage = 1;
    class TPageView *FView = nullptr;
    QScrollArea *FScroll = nullptr;
    QSpinBox *FZoom = nullptr;
    QLabel *FStatus = nullptr;
    QProgressBar *FProgress = nullptr;
};
