#include "printing/ui/print_envelope_dlg.h"

#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/spin_char.h"
#include "printing/logging.h"
#include "printing/print_dm.h"
#include "printing/ui/print_output.h"
#include "printing/ui/print_preview_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using zv::print::TReport;

namespace {

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TPrintEnvelopeDlg::TPrintEnvelopeDlg(TSource source, QWidget *parent)
    : QDialog(parent), FSource(std::move(source))
{
    setObjectName(QStringLiteral("PrintEnvelopeDlg"));
    setWindowTitle(QStringLiteral("Drukuj koperty"));
    auto *layout = new QVBoxLayout(this);

    auto *range = new QGroupBox(QStringLiteral("Zakres adresów"), this);
    auto *rl = new QGridLayout(range);
    FAll = named(new QRadioButton(QStringLiteral("Wszystkie"), range), "rbAll");
    FSelected = named(new QRadioButton(QStringLiteral("Wybrane"), range), "rbSelected");
    FLetter = named(new QRadioButton(QStringLiteral("Wszystkie na literę :"), range), "rbLetter");
    FLetterSpin = named(new TSpinChar(range), "LetterSpin");
    FLetterSpin->SetAlfabet(QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ"));
    FLetterSpin->SetLetter(QLatin1Char('A'));
    FLetterSpin->setMaximumWidth(80);
    FAll->setChecked(true);
    FLetterSpin->setEnabled(false);
    connect(FLetter, &QRadioButton::toggled, FLetterSpin, &QWidget::setEnabled);
    rl->addWidget(FAll, 0, 0);
    rl->addWidget(FSelected, 1, 0);
    rl->addWidget(FLetter, 2, 0);
    rl->addWidget(FLetterSpin, 2, 1);
    rl->setColumnStretch(2, 1);
    layout->addWidget(range);

    auto *receiver = new QGroupBox(QStringLiteral("Adres odbiorcy"), this);
    auto *rcl = new QHBoxLayout(receiver);
    auto *receiverBtn = named(new QPushButton(QStringLiteral("Czcionka..."), receiver), "ReceiverFontBtn");
    FReceiverLabel = named(new QLabel(receiver), "ReceiverFontLabel");
    rcl->addWidget(receiverBtn);
    rcl->addWidget(FReceiverLabel, 1);
    connect(receiverBtn, &QPushButton::clicked, this, [this] { chooseFont(true); });
    layout->addWidget(receiver);

    auto *back = new QGroupBox(QStringLiteral("Adres zwrotny"), this);
    auto *bl = new QGridLayout(back);
    auto *returnBtn = named(new QPushButton(QStringLiteral("Czcionka..."), back), "ReturnFontBtn");
    FReturnLabel = named(new QLabel(back), "ReturnFontLabel");
    FReturnAddress = named(new QPlainTextEdit(back), "ReturnAddress");
    FReturnAddress->setPlainText(FSource.UserAddress.join(QLatin1Char('\n')));
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(returnBtn);
    fontRow->addWidget(FReturnLabel, 1);
    bl->addLayout(fontRow, 0, 0);
    bl->addWidget(FReturnAddress, 1, 0);
    connect(returnBtn, &QPushButton::clicked, this, [this] { chooseFont(false); });
    layout->addWidget(back);

    auto *paper = new QHBoxLayout;
    paper->addWidget(new QLabel(QStringLiteral("Rozmiar papieru :"), this));
    FPaper = named(new QComboBox(this), "PaperSize");
    for (const auto &[name, id] : TEnvelopeLayout::Sizes())
        FPaper->addItem(name, int(id));
    FPaper->setCurrentIndex(1);
    paper->addWidget(FPaper, 1);
    layout->addLayout(paper);

    auto *buttons = new QDialogButtonBox(this);
    named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "OKBtn")->setDefault(true);
    named(buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole), "CancelBtn");
    QPushButton *setup =
        named(buttons->addButton(QStringLiteral("Ustawienia..."), QDialogButtonBox::ActionRole), "SetupBtn");
    QPushButton *preview =
        named(buttons->addButton(QStringLiteral("Podgląd..."), QDialogButtonBox::ActionRole), "PreviewBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(preview, &QPushButton::clicked, this, [this] { RunEnvelopes(true); });
    connect(setup, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPageSetupDialog dialog(&printer, this);
        dialog.exec();
    });
    layout->addWidget(buttons);

    SetReceiverFont(QFont(QStringLiteral("Arial")));
    FReceiverSize = 10;
    SetReturnFont(QFont(QStringLiteral("Arial")));
    FReturnSize = 8;
    updateFontLabels();

    ShowPreview = [](TReport &report, QWidget *owner) {
        TPrintPreviewDlg dialog(report, owner);
        dialog.PrintAction = [&report, &dialog] { zv::print::PrintReport(report, &dialog); };
        dialog.exec();
    };
}

TPrintEnvelopeDlg::~TPrintEnvelopeDlg() = default;

void TPrintEnvelopeDlg::SetReceiverFont(const QFont &font)
{
    FReceiverFont = font;
    if (font.pointSize() > 0)
        FReceiverSize = font.pointSize();
    updateFontLabels();
}

void TPrintEnvelopeDlg::SetReturnFont(const QFont &font)
{
    FReturnFont = font;
    if (font.pointSize() > 0)
        FReturnSize = font.pointSize();
    updateFontLabels();
}

void TPrintEnvelopeDlg::chooseFont(bool receiver)
{
    QFont initial = receiver ? FReceiverFont : FReturnFont;
    initial.setPointSize(receiver ? FReceiverSize : FReturnSize);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, this);
    if (!ok)
        return;
    if (receiver)
        SetReceiverFont(chosen);
    else
        SetReturnFont(chosen);
}

void TPrintEnvelopeDlg::updateFontLabels()
{
    if (!FReceiverLabel)
        return;
    FReceiverLabel->setText(FReceiverFont.family() + QStringLiteral(" (") + QString::number(FReceiverSize) +
                            QLatin1Char(')'));
    FReturnLabel->setText(FReturnFont.family() + QStringLiteral(" (") + QString::number(FReturnSize) +
                          QLatin1Char(')'));
}

TEnvelopeLayout TPrintEnvelopeDlg::Layout() const
{
    TEnvelopeLayout layout;
    layout.PaperSize = QPageSize::PageSizeId(FPaper->currentData().toInt());
    auto font = [](const QFont &f, int size) {
        return zv::print::ReportFont(f.family(), size, f.bold(), f.italic(), f.underline());
    };
    layout.ReceiverFont = font(FReceiverFont, FReceiverSize);
    layout.ReturnFont = font(FReturnFont, FReturnSize);
    layout.ReturnAddress = FReturnAddress->toPlainText().split(QLatin1Char('\n'));
    if (FSelected->isChecked())
        layout.Selected = FSource.SelectedAddress ? FSource.SelectedAddress : [](qint32) { return false; };
    return layout;
}

std::unique_ptr<TReport> TPrintEnvelopeDlg::BuildReport()
{
    zv::ui::BusyCursor busy;
    TPrintDM dm(*FSource.Session, FSource.Folder);
    TAddressQuery query;
    query.Details = false;
    if (FLetter->isChecked())
        query.Letter = FLetterSpin->GetLetter();
    return Layout().Build(dm.OpenAddressBook(query));
}

void TPrintEnvelopeDlg::RunEnvelopes(bool preview)
{
    try {
        std::unique_ptr<TReport> report = BuildReport();
        if (preview)
            ShowPreview(*report, this);
        else if (report->PageCount() > 0)
            zv::print::PrintReport(*report, this);
    } catch (const zv::Error &e) {
        qCWarning(zvLogPrinting) << "the envelopes failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}
