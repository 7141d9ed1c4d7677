/*
 * Lets the user choose what a printout holds and how it looks, then turns that choice into a
 * laid-out report. The constructor wires the controls and calls FormShow(), which shows the groups
 * that fit the print code and fills them from the settings and the TPrintSource. Options() takes a
 * snapshot of the controls, BuildReport() uses it to query a TPrintDM and pick a layout, and
 * RunReport() sends the result to the preview or the printer. Accepting the dialog only stores the
 * settings and closes it; printing takes a separate RunReport(false) call while the dialog object
 * still exists.
 */
#include "printing/ui/print_dlg.h"

#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/spin_char.h"
#include "printing/address_layouts.h"
#include "printing/list_layouts.h"
#include "printing/logging.h"
#include "printing/print_dm.h"
#include "printing/ui/print_output.h"
#include "printing/ui/print_preview_dlg.h"
#include "ui_print_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

using zv::print::TReport;

namespace {

// Font families for the name lists, sorted; the stored name stays even when
// the machine lacks it (the font machinery substitutes when printing).
QStringList fontFamilies()
{
    // Only smoothly scalable families are kept, so fixed-size bitmap fonts don't appear in the
    // lists.
    QStringList families;
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family))
            families << family;
    families.sort(Qt::CaseInsensitive);
    return families;
}

const QString kLetters = QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ");

} // namespace

// The settings are held by reference and must outlive the dialog, while the source is moved in and
// owned. The control pointers have to be set before FormShow() runs at the end, because it changes
// the controls and so triggers the slots that use them.
TPrintDlg::TPrintDlg(int printCode, TZvSettings &settings, TPrintSource source, QWidget *parent)
    : QDialog(parent), FCode(printCode), FSettings(settings), FSource(std::move(source)),
      ui(std::make_unique<Ui::TPrintDlg>())
{
    ui->setupUi(this);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(60); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &TPrintDlg::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TPrintDlg::reject);
    connect(ui->PreviewBtn, &QPushButton::clicked, this, [this] { RunReport(true); });

    FDates = ui->DateGroup;
    FBegin = ui->BeginDate;
    FEnd = ui->EndDate;
    FLetters = ui->LetterGroup;
    FAll = ui->rbAll;
    FSelected = ui->rbSelected;
    FLetter = ui->rbLetter;
    FLetterSpin = ui->LetterSpin;
    FLetterSpin->SetAlfabet(kLetters);
    FLetterSpin->SetLetter(QLatin1Char('A'));
    for (QRadioButton *b : {FAll, FSelected, FLetter})
        connect(b, &QRadioButton::toggled, this, [this] { rbAll2Click(); });
    FRecords = ui->RecordGroup;
    FAllRecords = ui->rbAllRecords;
    FMarkedRecords = ui->rbMarkedRecords;
    FParts = ui->PartGroup;
    FPrintType = ui->PrintType;
    connect(FPrintType, &QComboBox::currentIndexChanged, this, [this] { PrintTypeChange(); });
    // The eight set members in bit order; "Adres do pracy" is no member.
    FPartBoxes = {ui->cbPrivContacts, ui->cbHomeAddress, ui->cbHomeContacts, ui->cbWork,
                  ui->cbWorkContacts, ui->cbAnnivers,    ui->cbConnections,  ui->cbAdditions};
    FWorkAddress = ui->cbWorkAddress;
    FCopies = ui->CopiesSpin;
    FColumns = ui->ColumnsSpin;
    FCopiesForm = ui->copiesLayout;
    FCount = ui->cbCount;
    FLetterPage = ui->cbLetterPage;
    FLines = ui->cbLines;

    FHeader = ui->cbHeader;
    FHeaderText = ui->HeaderText;
    FHeaderFont = {ui->HeaderFontName, ui->HeaderFontSize, ui->HeaderBold, ui->HeaderItalic,
                   ui->HeaderUnderline};
    FBodyFont = {ui->BodyFontName, ui->BodyFontSize, ui->BodyBold, ui->BodyItalic, ui->BodyUnderline};
    const QStringList families = fontFamilies();
    ui->HeaderFontName->addItems(families);
    ui->BodyFontName->addItems(families);
    FAlignLeft = ui->AlignLeft;
    FAlignCenter = ui->AlignCenter;
    FAlignRight = ui->AlignRight;

    // The preview is modal: exec() returns only when it closes, so the references to the report
    // and the local dialog held by PrintAction stay valid for as long as it can be called.
    ShowPreview = [](TReport &report, QWidget *owner) {
        TPrintPreviewDlg dialog(report, owner);
        dialog.PrintAction = [&report, &dialog] { zv::print::PrintReport(report, &dialog); };
        dialog.exec();
    };
    FormShow();
}

// Defaulted here and not in the header, where Ui::TPrintDlg is only forward declared and
// unique_ptr could not delete it.
TPrintDlg::~TPrintDlg() = default;

void TPrintDlg::FormShow()
{
    const bool address = FCode == pcAddressBook || FCode == pcGroups;
    FParts->setVisible(address);
    FLetters->setVisible(address);
    FDates->setVisible(FCode == pcCalendar || FCode == pcTasks || FCode == pcAnnivers || FCode == pcNotes);
    FRecords->setVisible(FCode == pcSafe);
    if (address) {
        FPrintType->setCurrentIndex(0);
        for (int i = 0; i < 8; ++i)
            FPartBoxes[i]->setChecked(FSettings.AddressPrintOptions.Contains(TAddressPrintOption(i)));
        // The work address has no member in AddressPrintOptions, so its box is not restored from
        // the settings and starts ticked each time.
        FWorkAddress->setChecked(true);
        // A group printout shows the letter group too, but with its choices disabled, leaving
        // "all" as the fixed selection.
        for (QRadioButton *b : {FAll, FSelected, FLetter})
            b->setEnabled(FCode == pcAddressBook);
        FAll->setChecked(true);
    }
    const QDate today = QDate::currentDate();
    switch (FCode) {
    case pcCalendar: {
        // Both ends of the shown range must be valid; otherwise the current month is used, for
        // example 1 to 29 February when today is 15 February 2024.
        const bool known = FSource.CalendarFirst.isValid() && FSource.CalendarLast.isValid();
        FBegin->setDate(known ? FSource.CalendarFirst : QDate(today.year(), today.month(), 1));
        FEnd->setDate(!known ? QDate(today.year(), today.month(), today.daysInMonth())
                      : FSource.CalendarLayout == QLatin1String("day") ? FSource.CalendarFirst
                                                                       : FSource.CalendarLast);
        // BuildReport() does not lay out these views, so the preview and the options that have no
        // effect on them are disabled or hidden. Header and copies stay usable for
        // PrintDaysArguments().
        if (PrintsDaysView()) {
            FBegin->setEnabled(false);
            FEnd->setEnabled(false);
            ui->PreviewBtn->setEnabled(false);
            FCopiesForm->setRowVisible(FColumns, false);
            for (QCheckBox *b : {FCount, FLetterPage, FLines})
                b->hide();
        }
        break;
    }
    case pcTasks:
    case pcAnnivers:
        // Both ends count, so adding 6 gives seven days: the 10th to the 16th. Notes look back the
        // same way, from the 4th to the 10th.
        FBegin->setDate(today);
        FEnd->setDate(today.addDays(6));
        break;
    case pcNotes:
        FBegin->setDate(today.addDays(-6));
        FEnd->setDate(today);
        break;
    default:
        break;
    }
    FHeader->setChecked(FSettings.PrintHeader);
    FHeaderText->setText(FSettings.HeaderText);
    // The pairs hold pointers, so one loop body serves both fonts; OKBtnClick() uses the same
    // pairing to write the values back.
    for (auto [controls, stored] :
         {std::pair{&FHeaderFont, &FSettings.HeaderFont}, std::pair{&FBodyFont, &FSettings.BodyFont}}) {
        controls->Name->setCurrentText(stored->Name);
        controls->Size->setValue(stored->Size);
        controls->Bold->setChecked(stored->Style.Contains(fsBold));
        controls->Italic->setChecked(stored->Style.Contains(fsItalic));
        controls->Underline->setChecked(stored->Style.Contains(fsUnderline));
    }
    // Called directly because Qt emits the change signals only when a value really changes, and
    // the steps above may have left the controls as they were.
    rbAll2Click();
    PrintTypeChange();
}

bool TPrintDlg::PrintsDaysView() const
{
    return FCode == pcCalendar && (FSource.CalendarLayout == QLatin1String("day") ||
                                   FSource.CalendarLayout == QLatin1String("workweek"));
}

QStringList TPrintDlg::PrintDaysArguments() const
{
    return {FHeaderText->text(), QString::number(FCopies->value())};
}

// Index 0 is the detailed address printout, the other choice the phone list, where parts don't
// apply. Disabled boxes keep their ticks, so switching back restores the earlier choice.
void TPrintDlg::PrintTypeChange()
{
    const bool details = FPrintType->currentIndex() == 0;
    for (QCheckBox *b : FPartBoxes)
        b->setEnabled(details);
    FWorkAddress->setEnabled(details);
}

void TPrintDlg::rbAll2Click() { FLetterSpin->setEnabled(FLetter->isChecked() && FLetter->isEnabled()); }

void TPrintDlg::accept()
{
    OKBtnClick();
    QDialog::accept();
}

// Stores the choices that outlast the dialog. Parts are written back for the address book only: a
// group printout starts from the stored parts but leaves them unchanged. Copies, columns,
// alignment and dates are not stored.
void TPrintDlg::OKBtnClick()
{
    if (FCode == pcAddressBook) {
        TAddressPrintOptions parts;
        for (int i = 0; i < 8; ++i)
            if (FPartBoxes[i]->isChecked())
                parts.Include(TAddressPrintOption(i));
        FSettings.AddressPrintOptions = parts;
    }
    FSettings.PrintHeader = FHeader->isChecked();
    FSettings.HeaderText = FHeaderText->text();
    for (auto [controls, stored] :
         {std::pair{&FHeaderFont, &FSettings.HeaderFont}, std::pair{&FBodyFont, &FSettings.BodyFont}}) {
        stored->Name = controls->Name->currentText();
        stored->Size = controls->Size->value();
        // Built from an empty set, so a style whose button is off is dropped from the stored font.
        TFontStyles style;
        if (controls->Bold->isChecked())
            style.Include(fsBold);
        if (controls->Italic->isChecked())
            style.Include(fsItalic);
        if (controls->Underline->isChecked())
            style.Include(fsUnderline);
        stored->Style = style;
    }
    FSettings.Save();
}

QFont TPrintDlg::font(bool header) const
{
    const TFontControls &c = header ? FHeaderFont : FBodyFont;
    return zv::print::ReportFont(c.Name->currentText(), c.Size->value(), c.Bold->isChecked(),
                                 c.Italic->isChecked(), c.Underline->isChecked());
}

TPrintOptions TPrintDlg::Options() const
{
    TPrintOptions o;
    o.Copies = FCopies->value();
    o.Columns = FColumns->value();
    o.PrintHeader = FHeader->isChecked();
    o.HeaderText = FHeaderText->text();
    o.HeaderAlign = FAlignLeft->isChecked()     ? Qt::AlignLeft
                    : FAlignCenter->isChecked() ? Qt::AlignHCenter
                                                : Qt::AlignRight;
    o.HeaderFont = font(true);
    o.BodyFont = font(false);
    o.Count = FCount->isChecked();
    o.LetterNewPage = FLetterPage->isChecked();
    o.Lines = FLines->isChecked();
    TAddressPrintOptions parts;
    for (int i = 0; i < 8; ++i)
        if (FPartBoxes[i]->isChecked())
            parts.Include(TAddressPrintOption(i));
    o.Parts = parts;
    o.WorkAddress = FWorkAddress->isChecked();
    o.Begin = FBegin->date();
    o.End = FEnd->date();
    // Selected stays unset when everything is to be printed. If the source has no selection
    // function, one that rejects every id is used, so "selected only" cannot be confused with that
    // unfiltered case. The safe's marked records follow the same rule.
    if (FCode == pcAddressBook && FSelected->isChecked())
        o.Selected = FSource.SelectedAddress ? FSource.SelectedAddress : [](qint32) { return false; };
    if (FCode == pcSafe && FMarkedRecords->isChecked())
        o.Selected = FSource.SelectedSafe ? FSource.SelectedSafe : [](qint32) { return false; };
    return o;
}

// Returns the function that turns a stored password into printed text. Refusing, cancelling the
// prompt or typing a wrong password all give the masking function, whose eight asterisks don't
// reveal the real length; decryption is returned only after the checks have passed.
std::function<QString(const QString &)> TPrintDlg::safePasswords()
{
    const auto hidden = [](const QString &) { return QStringLiteral("********"); };
    if (zv::ui::question(QStringLiteral("Czy wydrukować hasła zapisane w sejfie?")) != zv::ui::Button::Yes)
        return hidden;
    if (!FSource.SafePassword.isEmpty()) {
        const std::optional<QString> typed = zv::ui::askPassword(QStringLiteral("Podaj hasło sejfu:"));
        // Cancelling gives no value and masks silently, while confirming an empty entry goes on to
        // the comparison and gets the warning.
        if (!typed)
            return hidden;
        if (*typed != FSource.SafePassword) {
            zv::ui::messageBox(
                QStringLiteral("Nieprawidłowe hasło. Hasła zostaną wydrukowane jako gwiazdki."),
                zv::ui::Icon::Warning);
            return hidden;
        }
    }
    return [](const QString &stored) { return DecryptStoredText(stored); };
}

std::unique_ptr<TReport> TPrintDlg::BuildReport()
{
    const TPrintOptions options = Options();
    std::function<QString(const QString &)> passwords;
    if (FCode == pcSafe) {
        // An empty function means the question has not been asked yet. A refusal also stores a
        // function, so the first answer, whichever it is, holds for the life of the dialog.
        if (!FPasswords)
            FPasswords = safePasswords(); // asked before the hourglass
        passwords = FPasswords;
    }
    // Restores the cursor when it goes out of scope, also when a query or layout throws.
    zv::ui::BusyCursor busy;
    TPrintDM dm(*FSource.Session, FSource.Folder);
    switch (FCode) {
    case pcCalendar:
        return TCalendarLayout::Build(options, dm.OpenAppointments(options.Begin, options.End));
    case pcTasks:
        return TTasksLayout::Build(options, dm.OpenTasks(options.Begin, options.End));
    case pcAnnivers:
        // No range is passed to this query; the dates reach the layout through the options.
        return TAnniversLayout::Build(options, dm.OpenAnniversaries());
    case pcNotes:
        return TNotesLayout::Build(options, dm.OpenNotes(options.Begin, options.End));
    case pcSafe:
        return TSafeLayout::Build(options, dm.OpenSafe(), passwords);
    default:
        break;
    }
    // Address book and groups arrive here through the default case.
    TAddressQuery query;
    query.Details = FPrintType->currentIndex() == 0;
    // Without a current group the query asks for id -1. The letter is considered only for the
    // address book.
    if (FCode == pcGroups)
        query.GroupId = FSource.GroupId.value_or(-1);
    else if (FLetter->isChecked())
        query.Letter = FLetterSpin->GetLetter();
    // Six of the eight parts become query flags; the home address and work parts reach the layout
    // through the options alone.
    query.PrivContacts = options.Parts.Contains(apoPrivContacts);
    query.HomeContacts = options.Parts.Contains(apoHomeContacts);
    query.WorkContacts = options.Parts.Contains(apoWorkContacts);
    query.Annivers = options.Parts.Contains(apoAnnivers);
    query.Connections = options.Parts.Contains(apoConnections);
    query.Additions = options.Parts.Contains(apoAdditions);
    const std::vector<TAddressRow> rows = dm.OpenAddressBook(query);
    return query.Details ? TAddressLayout::Build(options, rows) : TPhoneListLayout::Build(options, rows);
}

// One handler covers querying, layout and output, but only zv::Error is caught; other exceptions
// pass to the caller. The report is destroyed on return, so a replacement for ShowPreview must not
// keep its reference.
void TPrintDlg::RunReport(bool preview)
{
    try {
        std::unique_ptr<TReport> report = BuildReport();
        if (preview)
            ShowPreview(*report, this);
        else
            zv::print::PrintReport(*report, this);
    } catch (const zv::Error &e) {
        qCWarning(zvLogPrinting) << "the printout failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}
