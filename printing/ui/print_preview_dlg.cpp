#include "printing/ui/print_preview_dlg.h"

#include "printing/report.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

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
        painter.fillRect(rect(), Qt::white);
        painter.scale(Scale, Scale);
        FReport.RenderPage(painter, Page);
    }

private:
    TReport &FReport;
};

TPrintPreviewDlg::TPrintPreviewDlg(TReport &report, QWidget *owner)
    : QDialog(owner, owner ? Qt::Dialog : Qt::Window), FReport(report)
{
    setObjectName(QStringLiteral("PrintPreviewDlg"));
    setWindowTitle(QStringLiteral("Podgląd wydruku"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    layout->addWidget(bar);
    auto action = [&](const char *name, const QString &text, auto slot) {
        QAction *a = bar->addAction(text, this, slot);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    action("PrintBtn", QStringLiteral("Drukuj"), [this] {
        if (PrintAction)
            PrintAction();
    });
    bar->addSeparator();
    action("WholePageBtn", QStringLiteral("Cała strona"), [this] { FitWholePage(); });
    action("PageWidthBtn", QStringLiteral("Szerokość strony"), [this] { FitPageWidth(); });
    bar->addSeparator();
    action("FirstPageBtn", QStringLiteral("Pierwsza strona"), [this] { SetPage(1); });
    action("PriorPageBtn", QStringLiteral("Poprzednia strona"), [this] { SetPage(FPage - 1); });
    action("NextPageBtn", QStringLiteral("Następna strona"), [this] { SetPage(FPage + 1); });
    action("LastPageBtn", QStringLiteral("Ostatnia strona"), [this] { SetPage(FReport.PageCount()); });
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral("Powiększenie "), this));
    FZoom = new QSpinBox(this);
    FZoom->setObjectName(QStringLiteral("ZoomSpin"));
    FZoom->setRange(25, 300);
    FZoom->setSuffix(QStringLiteral(" %"));
    FZoom->setValue(100);
    bar->addWidget(FZoom);
    bar->addSeparator();
    action("CloseBtn", QStringLiteral("Zamknij"), [this] { close(); });

    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("PageScroll"));
    FScroll->setBackgroundRole(QPalette::Dark);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FView = new TPageView(FReport, FScroll);
    FScroll->setWidget(FView);
    layout->addWidget(FScroll, 1);

    auto *status = new QStatusBar(this);
    FStatus = new QLabel(status);
    FStatus->setObjectName(QStringLiteral("PageStatus"));
    status->addWidget(FStatus);
    FProgress = new QProgressBar(status);
    FProgress->setObjectName(QStringLiteral("RenderProgress"));
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    FProgress->setMaximumWidth(160);
    status->addPermanentWidget(FProgress);
    layout->addWidget(status);

    connect(FZoom, &QSpinBox::valueChanged, this, [this](int value) {
        FView->Scale = value / 100.0;
        FView->Relayout();
        FView->update();
    });
    FView->Relayout();
    resize(1140, 800);
    SetPage(1);
}

TPrintPreviewDlg::~TPrintPreviewDlg() = default;

void TPrintPreviewDlg::SetPage(int page)
{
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
    const qreal scale = qMin(room.width() / FReport.PageWidth(), room.height() / FReport.PageHeight());
    SetZoom(qRound(scale * 100));
}

void TPrintPreviewDlg::FitPageWidth()
{
    const int room = FScroll->viewport()->width() - FScroll->verticalScrollBar()->sizeHint().width() - 4;
    SetZoom(qRound(room / FReport.PageWidth() * 100));
}

void TPrintPreviewDlg::updateStatus()
{
    const int count = FReport.PageCount();
    FStatus->setText(QStringLiteral("%1 / %2").arg(count ? FPage : 0).arg(count));
}
