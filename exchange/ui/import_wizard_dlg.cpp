/*
 * Walks the user through choosing what to import and from where, in one dialog whose pages sit in
 * a stack. The kind picked on the first page decides FPath, the list of pages that Next and Back
 * step through; enterPage refreshes a page's lists on arrival and updateButtons works out which
 * buttons are enabled. No import runs here: the choices are read through the getters and by check
 * box name, also after the dialog has closed. CSV choices differ, as the loaded file and the field
 * links go straight into the TImpExpDM passed in, which must outlive the dialog.
 */
#include "exchange/ui/import_wizard_dlg.h"

#include "exchange/express_registry.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/unavailable.h"
#include "foundation/program_ini.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Joins the two names in a line of the map. removeMapping splits on the same constant to get the
// names back, so the writing and the parsing must keep sharing it.
const QString kArrow = QStringLiteral(" -> ");

// Wide enough for its longest field name next to the scroll bar, so that no
// name is cut off and no sideways scroll bar appears.
void fitToNames(QListWidget *list)
{
    // Measures the rows present now, so it has to run after the list is filled. With a longest
    // name of 150, a frame of 1 and a scroll bar of 16 the width is 150 + 2 + 16 + 8 = 176.
    const int width = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 8;
    // The cap stops a very long column title from the user's file from stretching the whole
    // dialog; a name of 400 still gives a minimum of 320.
    list->setMinimumWidth(std::min(width, 320));
}

// Kinds whose readers need another system's programs.
bool unavailableKind(int code) { return code == 4 || code == 5; }

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// The name is copied into the button's object name, so the caller may pass a temporary string.
QPushButton *browseButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(QStringLiteral("..."), parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedWidth(32);
    return b;
}

// The file names are appended as they are, so the folder must end with a slash: "/data/" is tested
// as "/data/zarvo_db.dat", while "/data" would be tested as "/datazarvo_db.dat".
bool holdsIdentity(const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("zarvo_db.dat")) ||
           QFileInfo::exists(folder + QStringLiteral("zarvo_db"));
}

} // namespace

// The order here is only the order of the rows on the first page. The codes carry the meaning:
// kindChanged, goNext, updateButtons and unavailableKind test them by number, so a row may move
// but its code must stay. Captions must differ from one another, because GetImportKind finds the
// code by caption.
const QList<TImportDescr> &TImportWizardDlg::ImportKinds()
{
    static const QList<TImportDescr> kinds{
        {1, "Zarvo Tessarium", "Import danych z innej tożsamości programu Zarvo Tessarium"},
        {2, "Gadu-Gadu", "Import danych z programu Gadu-Gadu"},
        {3, "Konta pocztowe", "Import ustawień kont pocztowych z programu Outlook Express"},
        {4, "Książka adresowa", "Import kontaktów z książki adresowej systemu Windows"},
        {5, "Outlook", "Import danych z programu Microsoft Outlook"},
        {6, "Outlook Express", "Import poczty internetowej z programu Outlook Express"},
        {9, "Wiadomości pocztowe (eml, msg)", "Import wiadomosci pocztowych z plików w formacie eml lub msg"},
        {10, "Wizytówka vCard", "Import kontaktów z plików w formacie vCard"},
        {7, "Plik tekstowy LDIF",
         "Import kontaktów z innych programów (np. Mozilla Thunderbird lub TheBat)."},
        {11, "Plik tekstowy CSV", "Import kontaktów z plików w formacie CSV"},
    };
    return kinds;
}

TImportWizardDlg::TImportWizardDlg(TImpExpDM &dm, const QList<QPair<QString, QString>> &identities,
                                   QWidget *parent)
    : QDialog(parent), FDm(dm), FIdentities(identities),
      FCsvPresets(GetProgramFolder() + QStringLiteral("csv_pl.ini"))
{
    setObjectName(QStringLiteral("ImportWizardDlg"));
    setWindowTitle(QStringLiteral("Kreator importu danych"));
    zv::ui::SetHelpTopic(this, HelpContext);
    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("Pages"));
    // The pg constants are handed to the stack as indexes, so pages must be added in the order of
    // those constants. The builders run before the four buttons exist, and updateButtons uses the
    // buttons without a null check, so a builder must not change a field after connecting it to
    // updateButtons.
    FPages->addWidget(buildKindPage());
    FPages->addWidget(buildIdentityPage());
    FPages->addWidget(buildDataPage());
    FPages->addWidget(buildGGPage());
    FPages->addWidget(buildAccountsPage());
    FPages->addWidget(buildWabPage());
    FPages->addWidget(buildOutlookPage());
    FPages->addWidget(buildOEPage());
    FPages->addWidget(buildCsvPage());
    FPages->addWidget(buildMapPage());

    const auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Otherwise a focused Back or Cancel would take over the Enter key; this way Enter stays
        // with Next, the default button.
        b->setAutoDefault(false);
        return b;
    };
    FBack = button(QStringLiteral("< Wstecz"), "BackBtn");
    FNext = button(QStringLiteral("Dalej >"), "NextBtn");
    FFinish = button(QStringLiteral("Zakończ"), "FinishBtn");
    FCancel = button(QStringLiteral("Anuluj"), "CancelBtn");
    FNext->setDefault(true);
    connect(FBack, &QPushButton::clicked, this, &TImportWizardDlg::goBack);
    connect(FNext, &QPushButton::clicked, this, &TImportWizardDlg::goNext);
    // Finish accepts without further checks. It relies on updateButtons enabling it only on a
    // complete last page, and on goNext having checked the pages before.
    connect(FFinish, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBack);
    buttons->addWidget(FNext);
    buttons->addWidget(FFinish);
    buttons->addSpacing(12);
    buttons->addWidget(FCancel);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FPages, 1);
    layout->addWidget(rule);
    layout->addLayout(buttons);
    // Room for the map page's three lists: a line of the map holds two field names.
    resize(720, 420);
    // Comes last because enterPage ends in updateButtons, which needs the buttons and a path that
    // contains the current page. No kind is selected yet, so Next starts disabled.
    FPath = {pgKind};
    enterPage(pgKind);
}

TImportWizardDlg::~TImportWizardDlg() = default;

// Wraps a page's body under a bold title set 1.2 times larger, so 10 points become 12. The body is
// created without a parent and gets one here; the stack then owns the returned widget. The name is
// what CurrentPageName returns.
QWidget *TImportWizardDlg::page(const char *name, const QString &title, QWidget *body)
{
    auto *w = new QWidget;
    w->setObjectName(QLatin1String(name));
    auto *l = new QVBoxLayout(w);
    if (!title.isEmpty()) {
        auto *t = new QLabel(title, w);
        QFont f = t->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        t->setFont(f);
        l->addWidget(t);
    }
    body->setParent(w);
    l->addWidget(body, 1);
    return w;
}

QWidget *TImportWizardDlg::buildKindPage()
{
    auto *body = new QWidget;
    auto *l = new QHBoxLayout(body);
    FKinds = new QListWidget(body);
    FKinds->setObjectName(QStringLiteral("KindList"));
    for (const TImportDescr &d : ImportKinds()) {
        auto *item = new QListWidgetItem(QString::fromUtf8(d.Caption), FKinds);
        if (unavailableKind(d.Code)) {
            // A row without this flag can't be picked with the mouse or keyboard, so the user sees
            // the kind and its tooltip but can't start it.
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setToolTip(UnavailableOnThisSystemText());
        }
    }
    FKinds->setMaximumWidth(220);
    FDescription = wrapped(QString(), body);
    FDescription->setObjectName(QStringLiteral("Description"));
    FDescription->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *right = new QVBoxLayout;
    right->addWidget(FDescription, 1);
    auto *note = wrapped(QStringLiteral("Książka adresowa, Outlook: ") + UnavailableOnThisSystemText(), body);
    note->setObjectName(QStringLiteral("UnavailableNote"));
    note->setEnabled(false);
    right->addWidget(note);
    l->addWidget(FKinds);
    l->addLayout(right, 1);
    connect(FKinds, &QListWidget::currentRowChanged, this, &TImportWizardDlg::kindChanged);
    // A double click stands for Next. The button's state is tested first because goNext leaves it
    // to updateButtons to judge whether the page is complete.
    connect(FKinds, &QListWidget::itemDoubleClicked, this, [this] {
        if (FNext->isEnabled())
            goNext();
    });
    return page("KindPage", QStringLiteral("Wybierz rodzaj importu"), body);
}

// Both ways of choosing end in the FZarvoFolder text, which is all that ZarvoFolder() returns and
// updateButtons tests. The radio buttons only show where that text came from.
QWidget *TImportWizardDlg::buildIdentityPage()
{
    auto *body = new QWidget;
    auto *l = new QGridLayout(body);
    FFromIdentity = new QRadioButton(QStringLiteral("Import danych z innej tożsamości"), body);
    FFromIdentity->setObjectName(QStringLiteral("FromIdentity"));
    FIdentityList = new QListWidget(body);
    FIdentityList->setObjectName(QStringLiteral("IdentityList"));
    FFromFolder = new QRadioButton(QStringLiteral("Import danych z określonej lokalizacji"), body);
    FFromFolder->setObjectName(QStringLiteral("FromFolder"));
    FZarvoFolder = new QLineEdit(body);
    FZarvoFolder->setObjectName(QStringLiteral("ZarvoFolder"));
    QPushButton *browse = browseButton(body, "ZarvoFolderBtn");
    l->addWidget(FFromIdentity, 0, 0, 1, 2);
    l->addWidget(FIdentityList, 1, 0, 1, 2);
    l->addWidget(FFromFolder, 2, 0, 1, 2);
    l->addWidget(FZarvoFolder, 3, 0);
    l->addWidget(browse, 3, 1);
    connect(FIdentityList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list reports row -1, which must not wipe the folder already in the field.
        if (row < 0)
            return;
        FFromIdentity->setChecked(true);
        // The row serves as an index into FIdentities, which works because enterPage fills the
        // list in that same order. The second part of a pair is the identity's folder.
        FZarvoFolder->setText(FIdentities.value(row).second);
    });
    connect(FZarvoFolder, &QLineEdit::textChanged, this, &TImportWizardDlg::updateButtons);
    connect(browse, &QPushButton::clicked, this, &TImportWizardDlg::browseFolder);
    return page("IdentityPage", QStringLiteral("Imort danych z programu Zarvo Tessarium"), body);
}

// Takes over a picked folder only after both checks pass; on cancel or refusal the field and the
// radio buttons stay as they were.
void TImportWizardDlg::browseFolder()
{
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder danych programu Zarvo"));
    if (folder.isEmpty())
        return;
    // Has to come before the check, since holdsIdentity appends file names directly to the folder.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!holdsIdentity(folder)) {
        zv::ui::messageBox(
            QStringLiteral("Folder %1 nie zawiera bazy danych programu Zarvo Tessarium.").arg(folder),
            zv::ui::Icon::Error);
        return;
    }
    // An identity can't be imported into itself. goNext repeats this test, because a folder typed
    // by hand or taken from the identity list doesn't pass through here.
    if (FDm.IsOwnIdentityFolder(folder)) {
        zv::ui::messageBox(TImpExpDM::OwnIdentityFolderText(folder), zv::ui::Icon::Error);
        return;
    }
    FFromFolder->setChecked(true);
    FZarvoFolder->setText(folder);
}

// The boxes are not kept in members. Checked() finds them by object name, so these names are the
// link to whoever reads the choices, and renaming one makes it read as unchecked. Everything
// starts checked.
QWidget *TImportWizardDlg::buildDataPage()
{
    auto *body = new QWidget;
    auto *l = new QHBoxLayout(body);
    const auto box = [body](const QString &text, const char *name, QLayout *into) {
        auto *c = new QCheckBox(text, body);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        into->addWidget(c);
        return c;
    };
    auto *mail = new QVBoxLayout;
    QCheckBox *all = box(QStringLiteral("Poczta"), "cbMail", mail);
    QList<QCheckBox *> mailBoxes;
    for (const auto &[text, name] : {std::pair{"Konta", "cbAccounts"},
                                     {"Wiadomości", "cbMailMsg"},
                                     {"Reguły", "cbMailFilters"},
                                     {"Anty-Spam", "cbAntiSpam"},
                                     {"Biała lista", "cbWhiteList"},
                                     {"Czarna lista", "cbBlackList"}}) {
        // Captions hold Polish letters in UTF-8 and need fromUtf8, while the object names are
        // plain ASCII.
        QCheckBox *c = box(QString::fromUtf8(text), name, mail);
        c->setContentsMargins(20, 0, 0, 0);
        c->setStyleSheet(QStringLiteral("margin-left: 20px"));
        mailBoxes << c;
    }
    mail->addStretch();
    // Listens to clicked, not toggled, so only a click on the heading box changes the boxes below
    // it. The link is one way: clearing a single box leaves the heading box as it is.
    connect(all, &QCheckBox::clicked, this, [mailBoxes](bool on) {
        for (QCheckBox *c : mailBoxes)
            c->setChecked(on);
    });
    auto *other = new QVBoxLayout;
    for (const auto &[text, name] : {std::pair{"Spotkania", "cbAppointm"},
                                     {"Zadania", "cbTasks"},
                                     {"Rocznice", "cbAnnivers"},
                                     {"Adresy", "cbAddress"},
                                     {"Grupy", "cbGroups"},
                                     {"Notatki", "cbNotes"},
                                     {"Sejf", "cbSafe"},
                                     {"SMS", "cbSMS"}})
        box(QString::fromUtf8(text), name, other);
    other->addStretch();
    l->addLayout(mail);
    l->addLayout(other);
    return page("DataPage", QStringLiteral("Wybierz dane do importu"), body);
}

// The page counts as complete as soon as the field holds some text; unlike the CSV page, the
// file's existence is not tested.
QWidget *TImportWizardDlg::buildGGPage()
{
    auto *body = new QWidget;
    auto *l = new QGridLayout(body);
    l->addWidget(new QLabel(QStringLiteral("1. Otwórz program Gadu-Gadu"), body), 0, 0, 1, 2);
    l->addWidget(new QLabel(QStringLiteral("2. Wyeksportuj kontakty do pliku w formacie txt"), body), 1, 0, 1,
                 2);
    l->addWidget(new QLabel(QStringLiteral("3. Wskaż plik utworzony w punkcie 2"), body), 2, 0, 1, 2);
    FGGFile = new QLineEdit(body);
    FGGFile->setObjectName(QStringLiteral("GGFileName"));
    QPushButton *browse = browseButton(body, "GGFileBtn");
    l->addWidget(FGGFile, 3, 0);
    l->addWidget(browse, 3, 1);
    l->setRowStretch(4, 1);
    connect(FGGFile, &QLineEdit::textChanged, this, &TImportWizardDlg::updateButtons);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Import kontaktów Gadu-Gadu"), {},
                                                       QStringLiteral("(*.txt)"));
        // Cancelling returns an empty name, and the path entered before is then kept.
        if (!f.isEmpty())
            FGGFile->setText(f);
    });
    return page("GGPage", QStringLiteral("Import kontaktów programu Gadu-Gadu"), body);
}

// The list shows either the accounts of this system or, when there are none, those read from a
// copied folder. listAccounts does the filling for both.
QWidget *TImportWizardDlg::buildAccountsPage()
{
    auto *body = new QWidget;
    auto *l = new QVBoxLayout(body);
    l->addWidget(new QLabel(QStringLiteral("Wybierz konta, które chcesz zaimportować:"), body));
    FAccounts = new QListWidget(body);
    FAccounts->setObjectName(QStringLiteral("AccountList"));
    l->addWidget(FAccounts, 1);
    // Creates the row and stores its edit field in FAccountsFolder, which has to happen before the
    // connection below uses that member.
    FAccountsFolderRow = copiedFolderRow(
        body,
        QStringLiteral("Na tym komputerze nie ma kont programu Outlook Express. Wskaż folder z eksportem "
                       "rejestru (plik .reg klucza Internet Account Manager) skopiowanym z tamtego systemu:"),
        "AccountsFolder", FAccountsFolder);
    l->addWidget(FAccountsFolderRow);
    // Reads the folder anew on each change of the text, so the list follows while the path is
    // being typed. A path that isn't an existing folder gives an empty list.
    connect(FAccountsFolder, &QLineEdit::textChanged, this, [this] { listAccounts(true); });
    // Ticking or clearing an account arrives as itemChanged; Finish needs at least one ticked
    // account.
    connect(FAccounts, &QListWidget::itemChanged, this, &TImportWizardDlg::updateButtons);
    return page("AccountsPage", QStringLiteral("Import kont pocztowych"), body);
}

// The field isn't connected to updateButtons because the page counts as complete whatever the
// field holds.
QWidget *TImportWizardDlg::buildWabPage()
{
    auto *body = new QWidget;
    auto *l = new QGridLayout(body);
    l->addWidget(
        new QLabel(QStringLiteral("Twoje kontakty są przechowywane w następującej lokalizacji:"), body), 0, 0,
        1, 2);
    FWabFile = new QLineEdit(body);
    FWabFile->setObjectName(QStringLiteral("WABFileName"));
    QPushButton *browse = browseButton(body, "WABFileBtn");
    l->addWidget(FWabFile, 1, 0);
    l->addWidget(browse, 1, 1);
    l->setRowStretch(2, 1);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Import książki adresowej"), {},
                                                       QStringLiteral("Pliki książki adresowej (*.wab)"));
        if (!f.isEmpty())
            FWabFile->setText(f);
    });
    return page("WabPage", QStringLiteral("Import książki adresowej"), body);
}

// The cbOl prefix keeps these names apart from those on the data page, such as cbOlTasks and
// cbTasks. Checked() searches the whole dialog, so a shared name would be ambiguous.
QWidget *TImportWizardDlg::buildOutlookPage()
{
    auto *body = new QWidget;
    auto *l = new QVBoxLayout(body);
    l->addWidget(new QLabel(QStringLiteral("Wybierz dane, które mają zostać zaimportowane"), body));
    for (const auto &[text, name] : {std::pair{"&Terminy", "cbOlCalendar"},
                                     {"&Zadania", "cbOlTasks"},
                                     {"&Kontakty", "cbOlContacts"},
                                     {"&Notatki", "cbOlNotes"}}) {
        auto *c = new QCheckBox(QString::fromUtf8(text), body);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        l->addWidget(c);
    }
    l->addWidget(
        wrapped(QStringLiteral("Aby zaimportować pocztę z programu Microsoft Outlook należy:\n"
                               "1) Otworzyć program Outlook Express i wywołać polecenie "
                               "Plik->Importuj->Wiadomości->Microsoft Outlook\n"
                               "2) W programie Zarvo Tessarium należy ponownie wywołać kreatora importu "
                               "a następnie wybrać import z programu Outlook Express"),
                body));
    l->addStretch();
    return page("OutlookPage", QStringLiteral("Import danych z programu Outlook"), body);
}

// The identity list and the folder row are alternatives: enterPage shows the list when this system
// has identities and the folder row when it has none.
QWidget *TImportWizardDlg::buildOEPage()
{
    auto *body = new QWidget;
    auto *l = new QVBoxLayout(body);
    FOEIdentityLabel = new QLabel(QStringLiteral("Tożsamość:"), body);
    l->addWidget(FOEIdentityLabel);
    FOEIdentity = new QListWidget(body);
    FOEIdentity->setObjectName(QStringLiteral("OEIdentity"));
    l->addWidget(FOEIdentity, 1);
    // Without an identity of the other program on this system its store
    // files come from a folder they were copied to.
    FOEFolderRow =
        copiedFolderRow(body,
                        QStringLiteral("Na tym komputerze nie ma tożsamości programu Outlook Express. "
                                       "Wskaż folder z plikami poczty (folders.dbx i pliki folderów) "
                                       "skopiowanymi z tamtego systemu:"),
                        "OEStoreFolder", FOEFolder);
    l->addWidget(FOEFolderRow);
    auto *warning =
        wrapped(QStringLiteral("Uwaga! \nPrzed rozpoczęciem importu należy się upewnić czy program "
                               "Outlook Express jest zamknięty."),
                body);
    l->addWidget(warning);
    connect(FOEIdentity, &QListWidget::currentRowChanged, this, &TImportWizardDlg::updateButtons);
    return page("OEPage", QStringLiteral("Import wiadomości z programu Outlook Express"), body);
}

QWidget *TImportWizardDlg::buildCsvPage()
{
    auto *body = new QWidget;
    auto *l = new QGridLayout(body);
    l->addWidget(new QLabel(QStringLiteral("Plik CSV:"), body), 0, 0, 1, 2);
    FCsvFile = new QLineEdit(body);
    FCsvFile->setObjectName(QStringLiteral("CsvFileName"));
    QPushButton *browse = browseButton(body, "CsvFileBtn");
    l->addWidget(FCsvFile, 1, 0);
    l->addWidget(browse, 1, 1);
    l->addWidget(new QLabel(QStringLiteral("Wybierz program z którego pochodzą dane:"), body), 2, 0, 1, 2);
    FCsvProgram = new QComboBox(body);
    FCsvProgram->setObjectName(QStringLiteral("CsvProgram"));
    FCsvProgram->addItems({QStringLiteral("Zarvo Tessarium"), QStringLiteral("Outlook"),
                           QStringLiteral("Outlook Express"), QStringLiteral("Skype"),
                           QStringLiteral("The Bat!"), QStringLiteral("Thunderbird"),
                           QStringLiteral("Inny program")});
    // Starts with no program chosen, so the user has to pick one before Next is enabled. It is set
    // before the signal is connected, as the handler would reach updateButtons while the buttons
    // don't exist yet.
    FCsvProgram->setCurrentIndex(-1);
    l->addWidget(FCsvProgram, 3, 0, 1, 2);
    FCsvHeader = new QCheckBox(QStringLiteral("Plik zawiera nagłówek"), body);
    FCsvHeader->setObjectName(QStringLiteral("CsvHeader"));
    FCsvHeader->setChecked(true);
    l->addWidget(FCsvHeader, 4, 0, 1, 2);
    auto *sep = new QHBoxLayout;
    sep->addWidget(new QLabel(QStringLiteral("Separator :"), body));
    FCsvSeparator = new QComboBox(body);
    FCsvSeparator->setObjectName(QStringLiteral("CsvSeparator"));
    // The handler below selects by position: 0 is the comma and 1 the semicolon.
    FCsvSeparator->addItems({QStringLiteral(","), QStringLiteral(";")});
    sep->addWidget(FCsvSeparator);
    sep->addStretch();
    l->addLayout(sep, 5, 0, 1, 2);
    FCsvError = new QLabel(QStringLiteral("Nie można otworzyć pliku!"), body);
    FCsvError->setObjectName(QStringLiteral("CsvError"));
    FCsvError->setStyleSheet(QStringLiteral("color: #b00000"));
    FCsvError->hide();
    l->addWidget(FCsvError, 6, 0, 1, 2);
    l->setRowStretch(7, 1);
    // Runs on a change of either the file or the program and puts the separator back to the
    // program's usual one, replacing a choice made by hand. Skype gives the comma; Outlook
    // Express, not being in the list, gives the semicolon, and so does having no program chosen
    // yet.
    const auto changed = [this] {
        static const QStringList comma{QStringLiteral("Outlook"), QStringLiteral("Skype"),
                                       QStringLiteral("The Bat!"), QStringLiteral("Thunderbird")};
        FCsvSeparator->setCurrentIndex(comma.contains(FCsvProgram->currentText()) ? 0 : 1);
        updateButtons();
    };
    connect(FCsvFile, &QLineEdit::textChanged, this, changed);
    connect(FCsvProgram, &QComboBox::currentIndexChanged, this, changed);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Import plików tekstowych"), {},
                                                       QStringLiteral("CSV (*.csv)"));
        if (!f.isEmpty())
            FCsvFile->setText(f);
    });
    return page("CsvPage", QStringLiteral("Import kontaktów z pliku CSV"), body);
}

// A field name sits in one place at a time: in its own list while free, or inside a line of the
// map once paired. addMapping and removeMapping move names between the two states, and the clear
// button rebuilds all three lists through fillMapLists.
QWidget *TImportWizardDlg::buildMapPage()
{
    auto *body = new QWidget;
    auto *l = new QGridLayout(body);
    const auto list = [body, l](const QString &caption, const char *name, int column) {
        l->addWidget(new QLabel(caption, body), 0, column);
        auto *w = new QListWidget(body);
        w->setObjectName(QLatin1String(name));
        l->addWidget(w, 1, column);
        return w;
    };
    FSources = list(QStringLiteral("Pola źródłowe"), "SourceFields", 0);
    FTargets = list(QStringLiteral("Pola docelowe"), "TargetFields", 1);
    FMap = list(QStringLiteral("Mapa"), "FieldMap", 2);
    // A line of the map names a field of each list.
    l->setColumnStretch(0, 1);
    l->setColumnStretch(1, 1);
    l->setColumnStretch(2, 2);
    auto *buttons = new QHBoxLayout;
    FAdd = new QPushButton(QStringLiteral("&Dodaj"), body);
    FAdd->setObjectName(QStringLiteral("AddBtn"));
    FRemove = new QPushButton(QStringLiteral("&Usuń"), body);
    FRemove->setObjectName(QStringLiteral("RemoveBtn"));
    auto *clear = new QPushButton(QStringLiteral("&Wyczyść"), body);
    clear->setObjectName(QStringLiteral("ClearBtn"));
    for (QPushButton *b : {FAdd, FRemove, clear}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    l->addLayout(buttons, 2, 0, 1, 3);
    connect(FAdd, &QPushButton::clicked, this, &TImportWizardDlg::addMapping);
    connect(FRemove, &QPushButton::clicked, this, &TImportWizardDlg::removeMapping);
    connect(clear, &QPushButton::clicked, this, &TImportWizardDlg::fillMapLists);
    // Add needs a selected row in both field lists and Remove one in the map, so a move of any of
    // the three selections has to refresh the buttons.
    for (QListWidget *w : {FSources, FTargets, FMap})
        connect(w, &QListWidget::currentRowChanged, this, &TImportWizardDlg::updateButtons);
    return page("MapPage", QStringLiteral("Mapuj pola"), body);
}

// Looks the code up by caption rather than by row, as the two don't match: row 7 is vCard with
// code 10, row 8 is LDIF with code 7. Returns 0 when nothing is selected, which keeps Next
// disabled.
int TImportWizardDlg::GetImportKind() const
{
    const QListWidgetItem *item = FKinds->currentItem();
    if (!item || FKinds->currentRow() < 0)
        return 0;
    for (const TImportDescr &d : ImportKinds())
        if (QString::fromUtf8(d.Caption) == item->text())
            return d.Code;
    return 0;
}

void TImportWizardDlg::kindChanged()
{
    const int kind = GetImportKind();
    FDescription->clear();
    for (const TImportDescr &d : ImportKinds())
        if (d.Code == kind)
            FDescription->setText(QString::fromUtf8(d.Description));
    static const QHash<int, QList<int>> pages{
        {1, {pgIdentity, pgData}}, {2, {pgGG}}, {3, {pgAccounts}},   {4, {pgWab}},
        {5, {pgOutlook}},          {6, {pgOE}}, {11, {pgCsv, pgMap}}};
    // Kinds missing from the table (7, 9 and 10) get a path of just the first page, and goNext
    // closes the dialog for them. Kind 11 gets pgKind, pgCsv, pgMap.
    FPath = QList<int>{pgKind} + pages.value(kind);
    updateButtons();
}

QString TImportWizardDlg::CurrentPageName() const { return FPages->currentWidget()->objectName(); }

// Lists are rebuilt on each arrival, whether by Next or by Back, so the page shows the present
// state of the system.
void TImportWizardDlg::enterPage(int index)
{
    // Must come first: filling the lists below sends signals that reach updateButtons, which
    // judges the page by the stack's current index.
    FPages->setCurrentIndex(index);
    switch (index) {
    case pgIdentity:
        FIdentityList->clear();
        for (const auto &identity : std::as_const(FIdentities))
            FIdentityList->addItem(identity.first);
        // Selecting the first row also puts its folder into the field through the row handler, so
        // the user can often go on at once. With no identities to offer, the folder option is
        // marked instead.
        if (FIdentityList->count() > 0)
            FIdentityList->setCurrentRow(0);
        else
            FFromFolder->setChecked(true);
        break;
    case pgAccounts:
        listAccounts(false);
        break;
    case pgOE: {
        FOEIdentity->clear();
        TWinIdentities identities;
        identities.Load();
        // Rows follow the load order, which gives the number returned by OEIdentityIndex its
        // meaning.
        for (int i = 0; i < identities.Count(); ++i)
            FOEIdentity->addItem(identities.GetItem(i).UserName);
        FOEIdentityLabel->setVisible(identities.Count() > 0);
        FOEIdentity->setVisible(identities.Count() > 0);
        FOEFolderRow->setVisible(identities.Count() == 0);
        break;
    }
    default:
        break;
    }
    updateButtons();
}

// Moves one step along FPath, but first runs the checks that are too heavy or too intrusive for
// updateButtons, such as reading the CSV file or showing a message.
void TImportWizardDlg::goNext()
{
    const int at = int(FPath.indexOf(FPages->currentIndex()));
    const int kind = GetImportKind();
    // These kinds have no further page to show, so Next accepts the dialog right away.
    // updateButtons lists the same three codes in closesAtOnce, and the two must agree.
    if (at == 0 && (kind == 7 || kind == 9 || kind == 10)) {
        accept();
        return;
    }
    // Nothing may enter the map page without loaded data. On failure the user stays on the CSV
    // page, where openCsv shows the error.
    if (FPages->currentIndex() == pgCsv && !openCsv())
        return;
    // Catches folders that came from the identity list or the keyboard and so skipped the test in
    // browseFolder.
    if (FPages->currentIndex() == pgIdentity && FDm.IsOwnIdentityFolder(ZarvoFolder())) {
        zv::ui::messageBox(TImpExpDM::OwnIdentityFolderText(ZarvoFolder()), zv::ui::Icon::Error);
        return;
    }
    if (at + 1 < FPath.size())
        enterPage(FPath.at(at + 1));
}

void TImportWizardDlg::goBack()
{
    const int at = int(FPath.indexOf(FPages->currentIndex()));
    // The loaded file is dropped when leaving the map page, since its separator, header or path
    // may change; openCsv reads it again on the next pass.
    if (FPages->currentIndex() == pgMap) {
        FCsvError->hide();
        FDm.CsvData.reset();
    }
    if (at > 0)
        enterPage(FPath.at(at - 1));
}

// Loads the file with the page's settings and prepares the map page. It starts the mapping afresh
// each time, so pairs made by hand are lost after going back and forward again.
bool TImportWizardDlg::openCsv()
{
    auto csv = std::make_unique<TZvCsvData>();
    // The box offers just the comma and the semicolon and starts on the first, so the text has a
    // first character to take.
    csv->Separator = FCsvSeparator->currentText().at(0);
    csv->HasHeader = FCsvHeader->isChecked();
    if (!csv->LoadFromFile(FCsvFile->text())) {
        FCsvError->show();
        // Drops data of an earlier file, so that a failed load doesn't leave old columns behind.
        FDm.CsvData.reset();
        return false;
    }
    FCsvError->hide();
    // The order matters from here: fillMapLists reads the columns from FDm.CsvData, and
    // applyCsvPreset then takes rows out of the lists that were just filled.
    FDm.CsvData = std::move(csv);
    fillMapLists();
    applyCsvPreset(FCsvProgram->currentText());
    return true;
}

// The program's section maps a link's label to the column title that
// program writes; a title the file lacks leaves its label to map by hand.
// The reader already takes the quotes off quoted titles, so a value is
// compared as written.
void TImportWizardDlg::applyCsvPreset(const QString &program)
{
    // A program without a section, for instance one the presets don't know, leaves the lists full
    // for mapping by hand.
    if (!FDm.CsvData || !FCsvPresets.SectionExists(program))
        return;
    for (TFieldLinkItem &link : FDm.AddressBookLinks.Links) {
        link.Linked = false;
        if (!FCsvPresets.ValueExists(program, link.DisplayLabel))
            continue;
        const QString column = FCsvPresets.ReadString(program, link.DisplayLabel);
        link.SrcFieldName = column;
        const int at = FDm.CsvData->ColumnIndex(column);
        if (column.isEmpty() || at < 0)
            continue;
        // Uses the title as the file has it, because the search in the list below is exact. If two
        // labels name the same column, the first one takes its row; the second finds none, stays
        // unlinked and remains among the targets.
        const QString source = FDm.CsvData->Columns.at(at);
        const auto sources = FSources->findItems(source, Qt::MatchExactly);
        const auto targets = FTargets->findItems(link.DisplayLabel, Qt::MatchExactly);
        if (sources.isEmpty() || targets.isEmpty())
            continue; // the column already went to an earlier label
        link.SrcFieldName = source;
        link.Linked = true;
        FMap->addItem(source + kArrow + link.DisplayLabel);
        // Deleting a list item also removes it from its list, so a paired field can't be offered a
        // second time.
        delete sources.first();
        delete targets.first();
    }
    updateButtons();
}

// Brings the map page back to its starting state: file columns on the left, labels in the middle,
// an empty map. It changes the shared links too, so clearing the map on screen also unlinks the
// fields in FDm.
void TImportWizardDlg::fillMapLists()
{
    FSources->clear();
    FTargets->clear();
    FMap->clear();
    if (FDm.CsvData)
        FSources->addItems(FDm.CsvData->Columns);
    for (TFieldLinkItem &link : FDm.AddressBookLinks.Links) {
        link.Linked = false;
        FTargets->addItem(link.DisplayLabel);
    }
    // Fitting waits until the rows are in, as the width is measured from them.
    fitToNames(FSources);
    fitToNames(FTargets);
    updateButtons();
}

// Pairs the two selected names, keeping the link in FDm and the line on screen in step: the link
// gets the source name and its Linked flag, the map gets the text.
void TImportWizardDlg::addMapping()
{
    QListWidgetItem *source = FSources->currentItem();
    QListWidgetItem *target = FTargets->currentItem();
    if (!source || !target)
        return;
    if (TFieldLinkItem *link = FDm.AddressBookLinks.Find(target->text())) {
        link->SrcFieldName = source->text();
        link->Linked = true;
    }
    FMap->addItem(source->text() + kArrow + target->text());
    // Only now, since the texts were still needed above. Deleting the items takes both names out
    // of the lists.
    delete source;
    delete target;
    updateButtons();
}

// Undoes a pair by reading both names back from the text of the line. "Name -> Label" gives "Name"
// for the sources and "Label" for the targets.
void TImportWizardDlg::removeMapping()
{
    QListWidgetItem *line = FMap->currentItem();
    if (!line)
        return;
    const QString text = line->text();
    const qsizetype at = text.indexOf(kArrow);
    const QString source = text.left(at), target = text.mid(at + kArrow.size());
    // The names return at the end of their lists, not at their former places.
    FSources->addItem(source);
    FTargets->addItem(target);
    // Only the flag is cleared. SrcFieldName keeps the old title, so Linked is what tells whether
    // the pair is in force.
    if (TFieldLinkItem *link = FDm.AddressBookLinks.Find(target))
        link->Linked = false;
    delete line;
    updateButtons();
}

// Builds the row for a folder copied from another system and hands its edit field back through the
// last parameter. The browse button gets the field's name with "Btn" added, as in AccountsFolder
// and AccountsFolderBtn.
QWidget *TImportWizardDlg::copiedFolderRow(QWidget *parent, const QString &text, const char *name,
                                           QLineEdit *&edit)
{
    auto *rowWidget = new QWidget(parent);
    auto *row = new QGridLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(wrapped(text, rowWidget), 0, 0, 1, 2);
    auto *field = new QLineEdit(rowWidget);
    field->setObjectName(QLatin1String(name));
    QPushButton *browse = browseButton(rowWidget, (QByteArray(name) + "Btn").constData());
    row->addWidget(field, 1, 0);
    row->addWidget(browse, 1, 1);
    connect(field, &QLineEdit::textChanged, this, &TImportWizardDlg::updateButtons);
    connect(browse, &QPushButton::clicked, this, [this, field] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder z plikami"));
        // Shown with the system's own separators; the getters turn them back. On Windows C:/Mail
        // appears as C:\Mail and is read as C:/Mail again.
        if (!folder.isEmpty())
            field->setText(QDir::toNativeSeparators(folder));
    });
    edit = field;
    return rowWidget;
}

// Refills the list from one of two sources. With fromFolder set it reads just the folder and
// leaves the row's visibility alone; otherwise it asks the system first and turns to the folder
// only when no account is found.
void TImportWizardDlg::listAccounts(bool fromFolder)
{
    FAccounts->clear();
    TOutlookAccounts accounts;
    if (fromFolder) {
        const QString folder = AccountsFolder();
        if (!folder.isEmpty())
            accounts.LoadFromFolder(folder);
    } else {
        accounts.Load();
        // The folder is asked for only while this system has no accounts.
        FAccountsFolderRow->setVisible(accounts.Count() == 0);
        // Has to follow setVisible, because AccountsFolder() returns nothing while the row is
        // hidden. It restores the list for a folder entered on an earlier visit to the page.
        if (accounts.Count() == 0 && !AccountsFolder().isEmpty())
            accounts.LoadFromFolder(AccountsFolder());
    }
    for (int i = 0; i < accounts.Count(); ++i) {
        auto *item = new QListWidgetItem(accounts.GetItem(i).AccountName, FAccounts);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Accounts start ticked, so after a refill the user clears the unwanted ones again.
        item->setCheckState(Qt::Checked);
    }
    updateButtons();
}

// Decides the three buttons from two facts: whether the current page is complete and whether it is
// the last of FPath. For kind 1 the path has three pages, so the identity page at position 1
// offers Next and the data page at position 2 offers Finish.
void TImportWizardDlg::updateButtons()
{
    const int index = FPages->currentIndex();
    const int at = int(FPath.indexOf(index));
    const bool last = at == FPath.size() - 1;
    bool ready = false;
    switch (index) {
    case pgKind:
        ready = GetImportKind() != 0;
        break;
    case pgIdentity:
        ready = holdsIdentity(FZarvoFolder->text());
        break;
    case pgAccounts:
        // Stops at the first ticked account, as one is enough.
        for (int i = 0; i < FAccounts->count() && !ready; ++i)
            ready = FAccounts->item(i)->checkState() == Qt::Checked;
        break;
    case pgData:
    case pgWab:
    case pgOutlook:
        ready = true;
        break;
    case pgGG:
        ready = !FGGFile->text().isEmpty();
        break;
    case pgOE:
        // Either an identity is selected or a usable store folder is given; the page shows only
        // one of the two ways at a time.
        ready = FOEIdentity->currentRow() >= 0 || !OEStoreFolder().isEmpty();
        break;
    case pgCsv:
        ready = !FCsvFile->text().isEmpty() && QFileInfo::exists(FCsvFile->text()) &&
                FCsvProgram->currentIndex() >= 0;
        break;
    case pgMap:
        ready = FMap->count() > 0;
        FAdd->setEnabled(FSources->currentItem() && FTargets->currentItem());
        FRemove->setEnabled(FMap->currentItem() != nullptr);
        break;
    default:
        break;
    }
    const int kind = GetImportKind();
    // With a path of one page the first page is also the last, which would disable Next; these
    // kinds are let through because goNext accepts the dialog for them.
    const bool closesAtOnce = index == pgKind && (kind == 7 || kind == 9 || kind == 10);
    FBack->setEnabled(at > 0);
    FNext->setEnabled(ready && (!last || closesAtOnce));
    // The first page never offers Finish, even when it is the whole path.
    FFinish->setEnabled(last && ready && index != pgKind);
}

QString TImportWizardDlg::ZarvoFolder() const { return FZarvoFolder->text(); }
QString TImportWizardDlg::GGFileName() const { return FGGFile->text(); }
QString TImportWizardDlg::WABFileName() const { return FWabFile->text(); }
// Gives -1 when no identity is selected, as when the folder row is shown instead.
int TImportWizardDlg::OEIdentityIndex() const { return FOEIdentity->currentRow(); }

QString TImportWizardDlg::OEStoreFolder() const
{
    const QString folder = QDir::fromNativeSeparators(FOEFolder->text().trimmed());
    // isHidden() tells whether the row itself was hidden by enterPage. isVisible() would not do,
    // as it is also false when another page is shown or the dialog has closed.
    if (FOEFolderRow->isHidden() || folder.isEmpty() ||
        !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("folders.dbx"))))
        return {};
    return folder;
}

// Works like OEStoreFolder, but asks only that the folder exists; whether it yields accounts shows
// in the list that listAccounts fills.
QString TImportWizardDlg::AccountsFolder() const
{
    const QString folder = QDir::fromNativeSeparators(FAccountsFolder->text().trimmed());
    if (FAccountsFolderRow->isHidden() || folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return folder;
}

// Identifies accounts by the name shown, in list order.
QStringList TImportWizardDlg::CheckedAccounts() const
{
    QStringList out;
    for (int i = 0; i < FAccounts->count(); ++i)
        if (FAccounts->item(i)->checkState() == Qt::Checked)
            out << FAccounts->item(i)->text();
    return out;
}

// Searches the whole dialog, whatever page is shown. A name that matches no check box gives false,
// so a misspelt name looks just like a cleared box.
bool TImportWizardDlg::Checked(const char *name) const
{
    const auto *box = findChild<QCheckBox *>(QLatin1String(name));
    return box && box->isChecked();
}
