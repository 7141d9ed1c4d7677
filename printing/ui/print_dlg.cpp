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

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using zv::print::TReport;

namespace {

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QToolButton *toggle(QWidget *parent, const char *name, const QString &text)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setCheckable(true);
    return b;
}

// Font families for the name lists, sorted; the stored name stays even when
// the machine lacks it (the font machinery substitutes when printing).
QStringList fontFamilies()
{
    QStringList families;
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family))
            families << family;
    families.sort(Qt::CaseInsensitive);
    return families;
}

const QString kLetters = QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ");

} // namespace

TPrintDlg::TPrintDlg(int printCode, TZvSettings &settings, TPrintSource source, QWidget *parent)
    : QDialog(parent), FCode(printCode), FSettings(settings), FSource(std::move(source))
{
    setObjectName(QStringLiteral("PrintDlg"));
    setWindowTitle(QStringLiteral("Drukuj"));
    auto *layout = new QVBoxLayout(this);
    auto *tabs = named(new QTabWidget(this), "PageControl");
    auto *options = new QWidget(tabs);
    auto *fonts = new QWidget(tabs);
    tabs->addTab(options, QStringLiteral("Opcje"));
    tabs->addTab(fonts, QStringLiteral("Czcionki"));
    layout->addWidget(tabs);
    buildOptionsPage(options);
    buildFontsPage(fonts);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "OKBtn");
    ok->setDefault(true);
    named(buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole), "CancelBtn");
    QPushButton *preview =
        named(buttons->addButton(QStringLiteral("Podgląd..."), QDialogButtonBox::ActionRole), "PreviewBtn");
    QPushButton *help =
        named(buttons->addButton(QStringLiteral("Pomoc"), QDialogButtonBox::HelpRole), "HelpBtn");
    connect(help, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(60); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TPrintDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPrintDlg::reject);
    connect(preview, &QPushButton::clicked, this, [this] { RunReport(true); });
    layout->addWidget(buttons);

    ShowPreview = [](TReport &report, QWidget *owner) {
        TPrintPreviewDlg dialog(report, owner);
        dialog.PrintAction = [&report, &dialog] { zv::print::PrintReport(report, &dialog); };
        dialog.exec();
    };
    FormShow();
}

TPrintDlg::~TPrintDlg() = default;

void TPrintDlg::buildOptionsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);

    FDates = named(new QGroupBox(QStringLiteral("Zakres dat"), page), "DateGroup");
    auto *dates = new QFormLayout(FDates);
    FBegin = named(new QDateEdit(FDates), "BeginDate");
    FEnd = named(new QDateEdit(FDates), "EndDate");
    for (QDateEdit *edit : {FBegin, FEnd}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    dates->addRow(QStringLiteral("Początek"), FBegin);
    dates->addRow(QStringLiteral("Koniec"), FEnd);
    layout->addWidget(FDates);

    FLetters = named(new QGroupBox(QStringLiteral("Zakres adresów"), page), "LetterGroup");
    auto *letters = new QGridLayout(FLetters);
    FAll = named(new QRadioButton(QStringLiteral("Wszystkie"), FLetters), "rbAll");
    FSelected = named(new QRadioButton(QStringLiteral("Wybrane"), FLetters), "rbSelected");
    FLetter = named(new QRadioButton(QStringLiteral("Wszystkie na literę :"), FLetters), "rbLetter");
    FLetterSpin = named(new TSpinChar(FLetters), "LetterSpin");
    FLetterSpin->SetAlfabet(kLetters);
    FLetterSpin->SetLetter(QLatin1Char('A'));
    FLetterSpin->setMaximumWidth(80);
    FAll->setChecked(true);
    letters->addWidget(FAll, 0, 0);
    letters->addWidget(FSelected, 1, 0);
    letters->addWidget(FLetter, 2, 0);
    letters->addWidget(FLetterSpin, 2, 1);
    letters->setColumnStretch(2, 1);
    for (QRadioButton *b : {FAll, FSelected, FLetter})
        connect(b, &QRadioButton::toggled, this, [this] { rbAll2Click(); });
    layout->addWidget(FLetters);

    FRecords = named(new QGroupBox(QStringLiteral("Zakres rekordów"), page), "RecordGroup");
    auto *records = new QVBoxLayout(FRecords);
    FAllRecords = named(new QRadioButton(QStringLiteral("Wszystkie"), FRecords), "rbAllRecords");
    FMarkedRecords = named(new QRadioButton(QStringLiteral("Zaznaczone"), FRecords), "rbMarkedRecords");
    FAllRecords->setChecked(true);
    records->addWidget(FAllRecords);
    records->addWidget(FMarkedRecords);
    layout->addWidget(FRecords);

    FParts = named(new QGroupBox(QStringLiteral("Rodzaj wydruku"), page), "PartGroup");
    auto *parts = new QVBoxLayout(FParts);
    FPrintType = named(new QComboBox(FParts), "PrintType");
    FPrintType->addItems({QStringLiteral("wydruk szczegółowy"), QStringLiteral("lista telefonów")});
    connect(FPrintType, &QComboBox::currentIndexChanged, this, [this] { PrintTypeChange(); });
    parts->addWidget(FPrintType);
    const char *const names[] = {"cbPrivContacts", "cbHomeAddress", "cbHomeContacts", "cbWork",
                                 "cbWorkContacts", "cbAnnivers",    "cbConnections",  "cbAdditions"};
    const QString texts[] = {QStringLiteral("Kontakty prywatne"), QStringLiteral("Adres domowy"),
                             QStringLiteral("Kontakty domowe"),   QStringLiteral("Praca"),
                             QStringLiteral("Kontakty do pracy"), QStringLiteral("Rocznice"),
                             QStringLiteral("Koneksje"),          QStringLiteral("Uwagi")};
    auto *grid = new QGridLayout;
    for (int i = 0; i < 8; ++i)
        FPartBoxes << named(new QCheckBox(texts[i], FParts), names[i]);
    FWorkAddress = named(new QCheckBox(QStringLiteral("Adres do pracy"), FParts), "cbWorkAddress");
    // On screen "Adres do pracy" sits between "Praca" and "Kontakty do pracy".
    const QList<QCheckBox *> shown{FPartBoxes[0], FPartBoxes[1], FPartBoxes[2], FPartBoxes[3], FWorkAddress,
                                   FPartBoxes[4], FPartBoxes[5], FPartBoxes[6], FPartBoxes[7]};
    for (int i = 0; i < shown.size(); ++i)
        grid->addWidget(shown[i], i % 5, i / 5);
    parts->addLayout(grid);
    layout->addWidget(FParts);

    auto *form = new QFormLayout;
    FCopies = named(new QSpinBox(page), "CopiesSpin");
    FCopies->setRange(1, 5);
    FCopies->setMaximumWidth(80);
    FColumns = named(new QSpinBox(page), "ColumnsSpin");
    FColumns->setRange(1, 3);
    FColumns->setMaximumWidth(80);
    form->addRow(QStringLiteral("Liczba kopii :"), FCopies);
    form->addRow(QStringLiteral("Liczba kolumn :"), FColumns);
    FCopiesForm = form;
    layout->addLayout(form);
    FCount = named(new QCheckBox(QStringLiteral("Zliczaj"), page), "cbCount");
    FCount->setChecked(true);
    FLetterPage =
        named(new QCheckBox(QStringLiteral("Każda litera alfabetu od nowej strony"), page), "cbLetterPage");
    FLines = named(new QCheckBox(QStringLiteral("Drukuj linie oddzielające"), page), "cbLines");
    FLines->setChecked(true);
    for (QCheckBox *b : {FCount, FLetterPage, FLines})
        layout->addWidget(b);
    layout->addStretch(1);
}

void TPrintDlg::buildFontsPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    const QStringList families = fontFamilies();
    auto fontRow = [&](QGroupBox *group, QFormLayout *form, TFontControls &c, const char *prefix) {
        c.Name = named(new QComboBox(group), (QByteArray(prefix) + "FontName").constData());
        c.Name->setEditable(true);
        c.Name->addItems(families);
        c.Size = named(new QSpinBox(group), (QByteArray(prefix) + "FontSize").constData());
        c.Size->setRange(4, 96);
        auto *row = new QHBoxLayout;
        row->addWidget(c.Name, 1);
        row->addWidget(c.Size);
        c.Bold = toggle(group, (QByteArray(prefix) + "Bold").constData(), QStringLiteral("B"));
        c.Italic = toggle(group, (QByteArray(prefix) + "Italic").constData(), QStringLiteral("I"));
        c.Underline = toggle(group, (QByteArray(prefix) + "Underline").constData(), QStringLiteral("U"));
        QFont f = c.Bold->font();
        f.setBold(true);
        c.Bold->setFont(f);
        f = c.Italic->font();
        f.setItalic(true);
        c.Italic->setFont(f);
        f = c.Underline->font();
        f.setUnderline(true);
        c.Underline->setFont(f);
        for (QToolButton *b : {c.Bold, c.Italic, c.Underline})
            row->addWidget(b);
        form->addRow(QStringLiteral("Czcionka :"), row);
    };

    auto *header = named(new QGroupBox(QStringLiteral("Nagłówek"), page), "HeaderGroup");
    auto *hform = new QFormLayout(header);
    FHeader = named(new QCheckBox(QStringLiteral("Nagłówek"), header), "cbHeader");
    hform->addRow(FHeader);
    FHeaderText = named(new QLineEdit(header), "HeaderText");
    hform->addRow(QStringLiteral("Tekst :"), FHeaderText);
    fontRow(header, hform, FHeaderFont, "Header");
    auto *align = new QHBoxLayout;
    FAlignLeft = toggle(header, "AlignLeft", QStringLiteral("Do lewej"));
    FAlignCenter = toggle(header, "AlignCenter", QStringLiteral("Do środka"));
    FAlignRight = toggle(header, "AlignRight", QStringLiteral("Do prawej"));
    auto *alignGroup = new QButtonGroup(this);
    alignGroup->setExclusive(true);
    for (QToolButton *b : {FAlignLeft, FAlignCenter, FAlignRight}) {
        alignGroup->addButton(b);
        align->addWidget(b);
    }
    align->addStretch(1);
    FAlignCenter->setChecked(true);
    hform->addRow(QStringLiteral("Wyrównanie :"), align);
    layout->addWidget(header);

    auto *body = named(new QGroupBox(QStringLiteral("Dane"), page), "BodyGroup");
    auto *bform = new QFormLayout(body);
    fontRow(body, bform, FBodyFont, "Body");
    layout->addWidget(body);
    layout->addStretch(1);
}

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
        FWorkAddress->setChecked(true);
        for (QRadioButton *b : {FAll, FSelected, FLetter})
            b->setEnabled(FCode == pcAddressBook);
        FAll->setChecked(true);
    }
    const QDate today = QDate::currentDate();
    switch (FCode) {
    case pcCalendar: {
        const bool known = FSource.CalendarFirst.isValid() && FSource.CalendarLast.isValid();
        FBegin->setDate(known ? FSource.CalendarFirst : QDate(today.year(), today.month(), 1));
        FEnd->setDate(!known ? QDate(today.year(), today.month(), today.daysInMonth())
                      : FSource.CalendarLayout == QLatin1String("day") ? FSource.CalendarFirst
                                                                       : FSource.CalendarLast);
        if (PrintsDaysView()) {
            FBegin->setEnabled(false);
            FEnd->setEnabled(false);
            if (auto *preview = findChild<QPushButton *>(QStringLiteral("PreviewBtn")))
                preview->setEnabled(false);
            FCopiesForm->setRowVisible(FColumns, false);
            for (QCheckBox *b : {FCount, FLetterPage, FLines})
                b->hide();
        }
        break;
    }
    case pcTasks:
    case pcAnnivers:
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
    for (auto [controls, stored] :
         {std::pair{&FHeaderFont, &FSettings.HeaderFont}, std::pair{&FBodyFont, &FSettings.BodyFont}}) {
        controls->Name->setCurrentText(stored->Name);
        controls->Size->setValue(stored->Size);
        controls->Bold->setChecked(stored->Style.Contains(fsBold));
        controls->Italic->setChecked(stored->Style.Contains(fsItalic));
        controls->Underline->setChecked(stored->Style.Contains(fsUnderline));
    }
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
    if (FCode == pcAddressBook && FSelected->isChecked())
        o.Selected = FSource.SelectedAddress ? FSource.SelectedAddress : [](qint32) { return false; };
    if (FCode == pcSafe && FMarkedRecords->isChecked())
        o.Selected = FSource.SelectedSafe ? FSource.SelectedSafe : [](qint32) { return false; };
    return o;
}

std::function<QString(const QString &)> TPrintDlg::safePasswords()
{
    const auto hidden = [](const QString &) { return QStringLiteral("********"); };
    if (zv::ui::question(QStringLiteral("Czy wydrukować hasła zapisane w sejfie?")) != zv::ui::Button::Yes)
        return hidden;
    if (!FSource.SafePassword.isEmpty()) {
        const std::optional<QString> typed = zv::ui::askPassword(QStringLiteral("Podaj hasło sejfu:"));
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
    if (FCode == pcSafe)
        passwords = safePasswords(); // asked before the hourglass
    zv::ui::BusyCursor busy;
    TPrintDM dm(*FSource.Session, FSource.Folder);
    switch (FCode) {
    case pcCalendar:
        return TCalendarLayout::Build(options, dm.OpenAppointments(options.Begin, options.End));
    case pcTasks:
        return TTasksLayout::Build(options, dm.OpenTasks(options.Begin, options.End));
    case pcAnnivers:
        return TAnniversLayout::Build(options, dm.OpenAnniversaries());
    case pcNotes:
        return TNotesLayout::Build(options, dm.OpenNotes(options.Begin, options.End));
    case pcSafe:
        return TSafeLayout::Build(options, dm.OpenSafe(), passwords);
    default:
        break;
    }
    TAddressQuery query;
    query.Details = FPrintType->currentIndex() == 0;
    if (FCode == pcGroups)
        query.GroupId = FSource.GroupId.value_or(-1);
    else if (FLetter->isChecked())
        query.Letter = FLetterSpin->GetLetter();
    query.PrivContacts = options.Parts.Contains(apoPrivContacts);
    query.HomeContacts = options.Parts.Contains(apoHomeContacts);
    query.WorkContacts = options.Parts.Contains(apoWorkContacts);
    query.Annivers = options.Parts.Contains(apoAnnivers);
    query.Connections = options.Parts.Contains(apoConnections);
    query.Additions = options.Parts.Contains(apoAdditions);
    const std::vector<TAddressRow> rows = dm.OpenAddressBook(query);
    return query.Details ? TAddressLayout::Build(options, rows) : TPhoneListLayout::Build(options, rows);
}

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
