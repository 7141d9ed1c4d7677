/*
 * Lets the user choose the recipients, fonts, return address and paper for envelopes, and turns
 * those choices into a report. Layout() reads the widgets, BuildReport() fetches the address rows
 * and hands them to that layout, and RunEnvelopes() sends the result to the preview or to the
 * printer. OK and Cancel only close the dialog, so after acceptance the caller must call
 * RunEnvelopes(false) while the dialog object still exists. The preview button runs at once and
 * leaves the dialog open.
 */
#include "printing/ui/print_envelope_dlg.h"

#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/spin_char.h"
#include "printing/logging.h"
#include "printing/print_dm.h"
#include "printing/ui/print_output.h"
#include "printing/ui/print_preview_dlg.h"
#include "ui_print_envelope_dlg.h"

#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

using zv::print::TReport;

TPrintEnvelopeDlg::TPrintEnvelopeDlg(TSource source, QWidget *parent)
    : QDialog(parent), FSource(std::move(source)), ui(std::make_unique<Ui::TPrintEnvelopeDlg>())
{
    ui->setupUi(this);
    FAll = ui->rbAll;
    FSelected = ui->rbSelected;
    FLetter = ui->rbLetter;
    FLetterSpin = ui->LetterSpin;
    FReceiverLabel = ui->ReceiverFontLabel;
    FReturnLabel = ui->ReturnFontLabel;
    FReturnAddress = ui->ReturnAddress;
    FPaper = ui->PaperSize;

    FLetterSpin->SetAlfabet(QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ"));
    FLetterSpin->SetLetter(QLatin1Char('A'));
    connect(FLetter, &QRadioButton::toggled, FLetterSpin, &QWidget::setEnabled);
    connect(ui->ReceiverFontBtn, &QPushButton::clicked, this, [this] { chooseFont(true); });
    FReturnAddress->setPlainText(FSource.UserAddress.join(QLatin1Char('\n')));
    connect(ui->ReturnFontBtn, &QPushButton::clicked, this, [this] { chooseFont(false); });
    // Each item carries its page size id as data; Layout() reads that id back and does not depend
    // on the shown name.
    for (const auto &[name, id] : TEnvelopeLayout::Sizes())
        FPaper->addItem(name, int(id));
    FPaper->setCurrentIndex(1);

    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->PreviewBtn, &QPushButton::clicked, this, [this] { RunEnvelopes(true); });
    connect(ui->SetupBtn, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPageSetupDialog dialog(&printer, this);
        dialog.exec();
    });

    // The setters take over whatever point size the QFont reports, so 10 and 8 have to be assigned
    // after them, and the labels refreshed last.
    SetReceiverFont(QFont(QStringLiteral("Arial")));
    FReceiverSize = 10;
    SetReturnFont(QFont(QStringLiteral("Arial")));
    FReturnSize = 8;
    updateFontLabels();

    ShowPreview = [](TReport &report, QWidget *owner) {
        TPrintPreviewDlg dialog(report, owner);
        // The captured references stay valid because exec() returns only when the dialog is
        // closed.
        dialog.PrintAction = [&report, &dialog] { zv::print::PrintReport(report, &dialog); };
        dialog.exec();
    };
}

TPrintEnvelopeDlg::~TPrintEnvelopeDlg() = default;

void TPrintEnvelopeDlg::SetReceiverFont(const QFont &font)
{
    FReceiverFont = font;
    // A font sized in pixels reports a point size of -1; the size set before then stays in force.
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
    // The size field may differ from the size inside the stored font, and the field is what the
    // label shows and the layout uses.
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
    // The split keeps blank lines, so an emptied box gives one empty line, not an empty list.
    layout.ReturnAddress = FReturnAddress->toPlainText().split(QLatin1Char('\n'));
    // When the source has no predicate, one that refuses each id takes its place, so "selected"
    // matches nobody instead of leaving the filter unset.
    if (FSelected->isChecked())
        layout.Selected = FSource.SelectedAddress ? FSource.SelectedAddress : [](qint32) { return false; };
    return layout;
}

// The letter narrows the database query, while selected persons are filtered by the layout.
// Session must not be null here.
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
        // An empty report still opens in the preview, but is not sent to print. PrintReport's
        // result can be dropped because it shows its own failure.
        if (preview)
            ShowPreview(*report, this);
        else if (report->PageCount() > 0)
            zv::print::PrintReport(*report, this);
    } catch (const zv::Error &e) {
        qCWarning(zvLogPrinting) << "the envelopes failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}
