/*
 * Shows a finished report page by page in a scroll area, with zoom and a print button. The dialog
 * counts pages from 1 and the page widget from 0; SetPage() keeps the two in step. Zoom has one
 * source, the spin box: the fit commands and SetZoom() set its value, and its signal rescales the
 * widget. The report is held by reference and must outlive the dialog.
 */
#include "printing/ui/print_preview_dlg.h"

#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "printing/report.h"
#include "ui_print_preview_dlg.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>

using zv::print::TReport;

// One page at the chosen zoom, on a sheet of white.
class TPageView : public QWidget
{
public:
    TPageView(TReport &report, QWidget *parent) : QWidget(parent), FReport(report)
    {
        setObjectName(QStringLiteral("PageView"));
    }
    int Page = 0;
    qreal Scale = 1;

    QSize sizeHint() const override
    {
        return QSize(qRound(FReport.PageWidth() * Scale), qRound(FReport.PageHeight() * Scale));
    }
    void Relayout() { resize(sizeHint()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The fill comes before the scaling because rect() is in widget pixels; scaled to 25% it
        // would cover only a quarter of the width and height.
        painter.fillRect(rect(), Qt::white);
        painter.scale(Scale, Scale);
        FReport.RenderPage(painter, Page);
    }

private:
    TReport &FReport;
};

TPrintPreviewDlg::TPrintPreviewDlg(TReport &report, QWidget *owner)
    : QDialog(owner, owner ? Qt::Dialog : Qt::Window), FReport(report),
      ui(std::make_unique<Ui::TPrintPreviewDlg>())
{
    ui->setupUi(this);
    zv::ui::SetHelpTopic(this, HelpContext);
    // The zoom sits in the tool bar, between the page buttons and "Zamknij".
    const QList<QAction *> actions = ui->ToolBar->actions();
    // The box goes in front of the action that precedes CloseBtn: with CloseBtn at index 9, before
    // action 8. The form must therefore keep at least one action ahead of CloseBtn.
    ui->ToolBar->insertWidget(actions.at(actions.indexOf(ui->CloseBtn) - 1), ui->ZoomBox);
    zv::ui::GiveToolBarPictures(*this);
    connect(ui->PrintBtn, &QAction::triggered, this, [this] {
        // The action is optional; until the caller sets it, the button does nothing.
        if (PrintAction)
            PrintAction();
    });
    connect(ui->WholePageBtn, &QAction::triggered, this, [this] { FitWholePage(); });
    connect(ui->PageWidthBtn, &QAction::triggered, this, [this] { FitPageWidth(); });
    connect(ui->FirstPageBtn, &QAction::triggered, this, [this] { SetPage(1); });
    connect(ui->PriorPageBtn, &QAction::triggered, this, [this] { SetPage(FPage - 1); });
    connect(ui->NextPageBtn, &QAction::triggered, this, [this] { SetPage(FPage + 1); });
    connect(ui->LastPageBtn, &QAction::triggered, this, [this] { SetPage(FReport.PageCount()); });
    connect(ui->CloseBtn, &QAction::triggered, this, [this] { close(); });
    FZoom = ui->ZoomSpin;
    FScroll = ui->PageScroll;
    FStatus = ui->PageStatus;
    FProgress = ui->RenderProgress;
    // The report has laid out every page before the preview opens: there is
    // no rendering left to follow, and an idle "0%" bar would only puzzle.
    FProgress->setVisible(false);
    // setWidget() hands the view over to the scroll area, which deletes it.
    FView = new TPageView(FReport, FScroll);
    FScroll->setWidget(FView); // in place of the form's empty page

    connect(FZoom, &QSpinBox::valueChanged, this, [this](int value) {
        FView->Scale = value / 100.0;
        FView->Relayout();
        FView->update();
    });
    // No valueChanged has fired yet, so the first size has to be set by hand.
    FView->Relayout();
    SetPage(1);
}

TPrintPreviewDlg::~TPrintPreviewDlg() = default;

void TPrintPreviewDlg::SetPage(int page)
{
    // Callers may pass a page out of range: of 3 pages, 4 becomes 3 and 0 becomes 1. An empty
    // report stays at page 1.
    FPage = qBound(1, page, qMax(1, FReport.PageCount()));
    FView->Page = FPage - 1;
    FView->update();
    updateStatus();
}

int TPrintPreviewDlg::Zoom() const { return FZoom->value(); }

void TPrintPreviewDlg::SetZoom(int percent) { FZoom->setValue(percent); }

void TPrintPreviewDlg::FitWholePage()
{
    const QSize room = FScroll->viewport()->size() - QSize(4, 4);
    // The smaller ratio wins so that both sides fit: room of 600 x 550 for a page of 800 x 1100
    // gives 0.75 and 0.5, hence 50%.
    const qreal scale = qMin(room.width() / FReport.PageWidth(), room.height() / FReport.PageHeight());
    SetZoom(qRound(scale * 100));
}

void TPrintPreviewDlg::FitPageWidth()
{
    // The scroll bar's width is set aside even while it is hidden, since a page fitted to the
    // width may be tall enough to need it.
    const int room = FScroll->viewport()->width() - FScroll->verticalScrollBar()->sizeHint().width() - 4;
    SetZoom(qRound(room / FReport.PageWidth() * 100));
}

void TPrintPreviewDlg::updateStatus()
{
    const int count = FReport.PageCount();
    // An empty report reads "0 / 0", although FPage is 1.
    FStatus->setText(QStringLiteral("%1 / %2").arg(count ? FPage : 0).arg(count));
}
