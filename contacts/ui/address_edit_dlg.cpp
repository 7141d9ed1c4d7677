/*
 * Edits one address-book record that is already in edit state, together with its contacts,
 * anniversaries, connections, notes and groups. Names and numbers go from the controls into the
 * record's buffer, through bindings or storeCombo, while detail rows are written by their own
 * datasets. The first show fills names, lists and group marks and then takes a snapshot of the
 * field values; closing without OK compares with it to decide whether to ask. OK runs the checks,
 * posts an open note, writes the group marks and leaves posting the record to the caller.
 */
#include "contacts/ui/address_edit_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/doc_address_book.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_list_dlg.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_calendar_services.h"
#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "foundation/key_list.h"
#include "foundation/text_utils.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/window_placement.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>

using namespace zv::contacts;
using namespace zv::contacts::ui;

namespace {

// Used both on leaving the field and in OKBtnClick, so a wrong number is reported in the same
// words in either place.
QString nipError() { return QStringLiteral("Numer NIP został wpisany niepoprawnie!"); }
QString peselError() { return QStringLiteral("Numer PESEL został wpisany niepoprawnie!"); }

} // namespace

TAddressEditDlg *TAddressEditDlg::Current = nullptr;

// Builds and binds the controls; names, default lists, group marks and the snapshot wait for the
// first showEvent.
TAddressEditDlg::TAddressEditDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Current = this;
    bindControls();
    bindButtons();
    Pages->setCurrentIndex(0);
    // As large as its layout asks, for whole names, numbers and tabs, where
    // the screen has room: Qt would give a window two thirds of it at most.
    if (const QScreen *screen = this->screen()) {
        // The size hint is cut to the free screen area less the window frame and then raised to
        // the minimum hint, so the minimum wins on a tiny screen. A hint of 900x700 with room for
        // 800x600 and a minimum of 400x300 gives 800x600.
        const QSize room = screen->availableGeometry().size().shrunkBy(zv::ui::kFrameEstimate);
        resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
    }
}

TAddressEditDlg::~TAddressEditDlg()
{
    // Another editor may have put itself into Current since; clearing it without the test would
    // lose that one.
    if (Current == this)
        Current = nullptr;
    // The handlers capture `this` but sit on datasets of the data module. Left there, they would
    // write into a destroyed dialog at the next post or delete.
    for (const auto &[event, key] : FDetailWatches)
        event->Remove(key);
}

// Called at the end of the first showEvent, so that what happens while loading does not count as a
// change. Add returns a key, and the pair of event and key is what the destructor needs to remove
// the handler again.
void TAddressEditDlg::watchDetails()
{
    // Rows of the pages' grids are written as soon as they are left; the
    // close question needs to know that they were.
    for (TZvDataSet *details : std::initializer_list<TZvDataSet *>{&FDM.Connections, &FDM.Additions})
        for (TZvDataSet::TNotifyEvent *event : {&details->AfterPost, &details->AfterDelete})
            FDetailWatches.push_back({event, event->Add([this](TZvDataSet &) { FDetailsChanged = true; })});
}

// Values are taken in field order, so the snapshot of showEvent and the one made in Changed line
// up position by position and a plain list comparison finds a difference.
QVariantList TAddressEditDlg::recordValues() const
{
    QVariantList values;
    const TZvTable &book = FDM.AddressBook;
    for (int i = 0; i < book.FieldCount(); ++i)
        values << book.Fields(i).Value();
    return values;
}

void TAddressEditDlg::storeControls()
{
    // What is typed in the focused control counts.
    for (TZvDBEdit *edit : findChildren<TZvDBEdit *>())
        edit->Binding().UpdateRecord();
    for (TZvDBMemo *memo : findChildren<TZvDBMemo *>())
        memo->Binding().UpdateRecord();
    // The four name boxes are plain combo boxes without a binding, so their text is carried over
    // by hand.
    storeCombo(Prefix, QStringLiteral("prefix"));
    storeCombo(Suffix, QStringLiteral("suffix"));
    storeCombo(SearchName, kSearchName);
    storeCombo(DisplayName, kDisplayName);
}

// Stores the controls first, so text in the field that still has the focus is compared too. The
// call therefore writes into the record buffer and is no mere query. An open note counts once its
// own buffer was modified, even though it is not posted yet.
bool TAddressEditDlg::Changed()
{
    storeControls();
    return FDetailsChanged || (editing(FDM.Additions) && FDM.Additions.Modified()) ||
           recordValues() != FOpenedValues;
}

void TAddressEditDlg::bindControls()
{
    TZvDataSource *book = FDM.DataSource(QStringLiteral("dsAddressBook"));
    const std::pair<TZvDBEdit *, const char *> edits[] = {
        {Nickname, "nickname"},
        {FirstName, "first_name"},
        {SecondName, "second_name"},
        {LastName, "last_name"},
        {Firm, "firm"},
        {Nip, "nip"},
        {Pesel, "pesel"},
        {BankAccount, "bank_account"},
        {Profession, "profession"},
        {Language, "language"},
        {HomePostCode, "home_post_code"},
        {HomeCity, "home_city"},
        {HomeProvince, "home_province"},
        {HomeCountry, "home_country"},
        {WorkPostCode, "work_post_code"},
        {WorkCity, "work_city"},
        {WorkProvince, "work_province"},
        {WorkCountry, "work_country"},
        {JobTitle, "job_title"},
        {Department, "department"},
        {OfficeLocation, "office_location"},
    };
    for (const auto &[edit, field] : edits) {
        edit->Binding().SetDataSource(book);
        edit->Binding().SetDataField(QLatin1String(field));
    }
    for (const auto &[memo, field] : {std::pair<TZvDBMemo *, const char *>{HomeStreet, "home_street"},
                                      std::pair<TZvDBMemo *, const char *>{WorkStreet, "work_street"}}) {
        memo->Binding().SetDataSource(book);
        memo->Binding().SetDataField(QLatin1String(field));
    }
    // Leaving one of these fields rebuilds the search and display names, so a corrected last name
    // reaches both without a further step.
    for (TZvDBEdit *name : {Nickname, FirstName, SecondName, LastName, Firm})
        name->Binding().OnExit = [this](QWidget &) { NicknameExit(); };
    // A number that fails its check keeps the focus in its field.
    Nip->Binding().OnExit = [this](QWidget &) {
        // The flag is set before the throw and tells OKBtnClick that this message was already
        // given, so pressing OK on the same wrong number does not repeat it. A number that passes
        // clears it.
        FIdReported = !IsValidNip(Nip->text());
        if (FIdReported)
            throw EZarvoError(nipError());
    };
    Pesel->Binding().OnExit = [this](QWidget &) {
        FIdReported = !IsValidPesel(Pesel->text());
        if (FIdReported)
            throw EZarvoError(peselError());
    };
    // The filter acts on Prefix and Suffix when they lose the focus, and on nothing else of these
    // four. SearchName and DisplayName are stored at each change of their text by the connections
    // that follow.
    for (QComboBox *combo : {Prefix, Suffix, SearchName, DisplayName})
        combo->installEventFilter(this);
    connect(SearchName, &QComboBox::editTextChanged, this,
            [this] { storeCombo(SearchName, QStringLiteral("search_name")); });
    connect(DisplayName, &QComboBox::editTextChanged, this,
            [this] { storeCombo(DisplayName, QStringLiteral("display_name")); });

    const std::pair<TZarvoDBGrid *, const char *> contactGrids[] = {
        {PrivGrid, "dsPrivContacts"}, {HomeGrid, "dsHomeContacts"}, {WorkGrid, "dsWorkContacts"}};
    for (const auto &[grid, source] : contactGrids) {
        grid->SetDataSource(FDM.DataSource(QLatin1String(source)));
        grid->SetColumns({QStringLiteral("contact_calc")});
        grid->SetReadOnly(true);
    }
    AnniversGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsAddressAnnivers")));
    AnniversGrid->SetColumns({QStringLiteral("Annivers_type"), QStringLiteral("annivers_date"),
                              QStringLiteral("Annivers"), QStringLiteral("count_annivers")});
    AnniversGrid->SetReadOnly(true);
    FDM.Connections.FieldByName(QStringLiteral("Connect_type")).DisplayLabel = QStringLiteral("Powiązanie");
    FDM.Connections.FieldByName(QStringLiteral("Search_name")).DisplayLabel = QStringLiteral("Osoba");
    ConnectGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsConnections")));
    ConnectGrid->SetColumns({QStringLiteral("Connect_type"), QStringLiteral("Search_name")});
    ConnectGrid->SetReadOnly(true);
    NotesGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsAdditions")));
    // This grid is not set read-only as the other ones are: the button for a new note inserts a
    // row and puts the focus here, so the title is typed in place.
    NotesGrid->SetColumns({QStringLiteral("addition_name")});
    // Grid and text share one data source, so the text belongs to the note that is current in the
    // grid.
    NoteText->Binding().SetDataSource(FDM.DataSource(QStringLiteral("dsAdditions")));
    NoteText->Binding().SetDataField(QStringLiteral("addition_entry"));
    FDM.Groups.FieldByName(QStringLiteral("Checked")).DisplayLabel = QStringLiteral(" *");
    GroupsGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsGroups")));
    GroupsGrid->SetColumns({QStringLiteral("Checked"), QStringLiteral("group_name")});
    GroupsGrid->SetReadOnly(true);
    // Space reaches ToggleGroup through eventFilter and a click through the handler that follows;
    // the grid is read-only and does not change the mark itself.
    GroupsGrid->installEventFilter(this);
    connect(GroupsGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // Column 0 holds the mark; a click on the group's name does not toggle it.
        if (index.column() == 0)
            ToggleGroup();
    });

    // Column titles; the datasets are the address book's own.
    const std::tuple<TZvDataSet *, const char *, const char *> titles[] = {
        {&FDM.PrivContacts, "contact_calc", "Kontakt"},
        {&FDM.HomeContacts, "contact_calc", "Kontakt"},
        {&FDM.WorkContacts, "contact_calc", "Kontakt"},
        {&FDM.AddressAnnivers, "Annivers_type", "Rocznica"},
        {&FDM.AddressAnnivers, "annivers_date", "Data"},
        {&FDM.AddressAnnivers, "Annivers", "Lat"},
        {&FDM.AddressAnnivers, "count_annivers", "Liczyć lata"},
        {&FDM.Additions, "addition_name", "Temat"},
        {&FDM.Groups, "group_name", "Grupa"}};
    // FindField gives null for a field the dataset lacks, so such a column loses its title and
    // nothing else.
    for (const auto &[ds, name, title] : titles)
        if (TZvField *f = ds->FindField(QLatin1String(name)))
            f->DisplayLabel = QString::fromUtf8(title);
    for (TZarvoDBGrid *grid :
         {PrivGrid, HomeGrid, WorkGrid, AnniversGrid, ConnectGrid, NotesGrid, GroupsGrid})
        grid->horizontalHeader()->setStretchLastSection(true);

    // The box shows the contact's text but stores its id in the record. Its list is the Phones
    // query, which OpenDefaultLists opens for this person; the same holds for the e-mail box and
    // EMails.
    DefaultPhone->SetListSource(&FDM.Phones, kContactId, QStringLiteral("contact_calc"));
    DefaultPhone->Binding().SetDataSource(book);
    DefaultPhone->Binding().SetDataField(kDefaultPhone);
    DefaultEMail->SetListSource(&FDM.EMails, kContactId, QStringLiteral("contact_calc"));
    DefaultEMail->Binding().SetDataSource(book);
    DefaultEMail->Binding().SetDataField(kDefaultEMail);
}

// Slots and event handlers of this dialog that touch data run through here, because Qt does not
// support exceptions that pass through its signal and event code.
void TAddressEditDlg::guarded(const char *what, const std::function<void()> &step)
{
    // A slot is an edge: the data's refusal is shown, the dialog stays.
    try {
        step();
    } catch (...) {
        // Has to stay inside the handler, where the exception to be shown is still the current
        // one.
        ShowCurrentError(what);
    }
}

void TAddressEditDlg::bindButtons()
{
    const std::tuple<QPushButton *, QPushButton *, QPushButton *, QChar, TZvQuery *> contacts[] = {
        {PrivAddBtn, PrivEditBtn, PrivDelBtn, QLatin1Char('P'), &FDM.PrivContacts},
        {HomeAddBtn, HomeEditBtn, HomeDelBtn, QLatin1Char('H'), &FDM.HomeContacts},
        {WorkAddBtn, WorkEditBtn, WorkDelBtn, QLatin1Char('W'), &FDM.WorkContacts}};
    // The parts of the tuple are copied into the lambdas, since the loop's bindings are gone by
    // the time a button is clicked.
    for (const auto &[add, edit, del, kind, rows] : contacts) {
        connect(add, &QPushButton::clicked, this, [this, kind = kind] {
            guarded("adding a contact", [&] {
                ExecuteContactEntry(FDM, kind, true, this);
                // Runs whether or not a contact was stored. The default phone and e-mail boxes
                // draw on queries of their own and would not show a new contact without it.
                OpenDefaultLists();
            });
        });
        connect(edit, &QPushButton::clicked, this, [this, kind = kind, rows = rows] {
            guarded("editing a contact", [&] {
                if (!rows->IsEmpty())
                    ExecuteContactEntry(FDM, kind, false, this);
                OpenDefaultLists();
            });
        });
        connect(del, &QPushButton::clicked, this, [this, rows = rows] {
            guarded("deleting a contact", [&] {
                // An empty list has no current row to delete, so the button then merely reloads
                // the default lists.
                if (!rows->IsEmpty())
                    rows->Delete();
                OpenDefaultLists();
            });
        });
    }
    const auto anniversary = [this](bool isNew) {
        guarded("editing an anniversary", [&] {
            // Editing needs a current row, adding does not.
            if (isNew || !FDM.AddressAnnivers.IsEmpty())
                FDM.CalendarServices->EditAnniversary(FDM, FDM.AddressAnnivers, isNew, true, this);
        });
    };
    connect(AnniversAddBtn, &QPushButton::clicked, this, [anniversary] { anniversary(true); });
    connect(AnniversEditBtn, &QPushButton::clicked, this, [anniversary] { anniversary(false); });
    connect(AnniversDelBtn, &QPushButton::clicked, this, [this] {
        guarded("deleting an anniversary", [&] {
            if (!FDM.AddressAnnivers.IsEmpty())
                FDM.AddressAnnivers.Delete();
        });
    });
    connect(ConnectAddBtn, &QPushButton::clicked, this,
            [this] { guarded("adding a connection", [&] { ExecuteConnectionEdit(FDM, true, this); }); });
    connect(ConnectEditBtn, &QPushButton::clicked, this, [this] {
        guarded("editing a connection", [&] {
            if (!FDM.Connections.IsEmpty())
                ExecuteConnectionEdit(FDM, false, this);
        });
    });
    connect(ConnectDelBtn, &QPushButton::clicked, this, [this] {
        guarded("deleting a connection", [&] {
            if (!FDM.Connections.IsEmpty())
                FDM.Connections.Delete();
        });
    });
    connect(NoteAddBtn, &QPushButton::clicked, this, [this] {
        guarded("adding a note", [&] {
            // The row stays in insert state while the title and text are typed; if it is still
            // open at OK, OKBtnClick posts it.
            FDM.Additions.Insert();
            NotesGrid->setFocus();
        });
    });
    connect(NoteEditBtn, &QPushButton::clicked, this, [this] {
        guarded("editing a note", [&] {
            // A note already being inserted or edited is left as it is, and the button then just
            // moves the focus to its text.
            if (!FDM.Additions.IsEmpty() && !editing(FDM.Additions))
                FDM.Additions.Edit();
            NoteText->setFocus();
        });
    });
    connect(NoteDelBtn, &QPushButton::clicked, this, [this] {
        guarded("deleting a note", [&] {
            if (editing(FDM.Additions))
                FDM.Additions.Cancel();
            if (!FDM.Additions.IsEmpty())
                FDM.Additions.Delete();
        });
    });
    const auto copyAddress = [this](bool toHome) {
        guarded("copying an address", [&] {
            TAddressListDlg dlg(FDM, this);
            dlg.CopyToHome = toHome;
            // The copy goes into the record and not into the controls, which would keep showing
            // the former address if they were not read again.
            if (dlg.exec() == QDialog::Accepted)
                RefreshAddressEdits();
        });
    };
    connect(HomeListBtn, &QPushButton::clicked, this, [copyAddress] { copyAddress(true); });
    connect(WorkListBtn, &QPushButton::clicked, this, [copyAddress] { copyAddress(false); });
    connect(OkBtn, &QPushButton::clicked, this,
            [this] { guarded("saving the address", [&] { OKBtnClick(); }); });
    // reject is virtual, so although the base class is named here, the override with its cancel
    // question runs.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
}

void TAddressEditDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FShown)
        return;
    // Set before the loading, so a later show neither repeats it over the user's edits nor tries a
    // failed load again.
    FShown = true;
    guarded("opening the address", [&] {
        showNames();
        OpenDefaultLists();
        RefreshAddressEdits();
        LoadGroupMembership();
        // Taken after names, lists and group marks are filled, so values touched by those steps do
        // not pass for the user's changes. The watches follow last for the same reason.
        FOpenedValues = recordValues();
        watchDetails();
    });
    Nickname->setFocus();
}

// Offers the name styles built from the present fields and shows the record's own four values on
// top. A stored name that matches none of the styles is still shown, as it is set as edit text and
// not picked from the list.
void TAddressEditDlg::showNames()
{
    const TZvTable &book = FDM.AddressBook;
    QStringList styles;
    FillNameStyles(styles);
    for (QComboBox *combo : {SearchName, DisplayName}) {
        // Without the block, clear() would emit editTextChanged with an empty text, and the
        // connected storeCombo would wipe the stored name before it could be shown.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(styles);
    }
    const std::pair<QComboBox *, const char *> combos[] = {
        {Prefix, "prefix"}, {Suffix, "suffix"}, {SearchName, "search_name"}, {DisplayName, "display_name"}};
    for (const auto &[combo, field] : combos) {
        const QSignalBlocker block(combo);
        combo->setEditText(book.FieldByName(QLatin1String(field)).AsString());
    }
}

// Does nothing unless the record is in edit. The comparison avoids writing a field whose text has
// not changed.
void TAddressEditDlg::storeCombo(QComboBox *combo, const QString &field)
{
    TZvTable &book = FDM.AddressBook;
    if (!editing(book))
        return;
    if (book.FieldByName(field).AsString() != combo->currentText())
        book.FieldByName(field).SetAsString(combo->currentText());
}

bool TAddressEditDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == Prefix || watched == Suffix)) {
        // The prefix or suffix is stored first because NicknameExit builds the names from the
        // record and not from the boxes; the other way round it would work with the old value.
        guarded("leaving a name", [&] {
            storeCombo(static_cast<QComboBox *>(watched),
                       watched == Prefix ? QStringLiteral("prefix") : QStringLiteral("suffix"));
            NicknameExit();
        });
    } else if (event->type() == QEvent::KeyRelease && watched == GroupsGrid &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        guarded("choosing a group", [&] { ToggleGroup(); });
        // The event ends here, so the grid does not react to the released key as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Tries the 13 styles 0 to 12 in order and drops empty and repeated results. If styles 0, 1 and 2
// gave "A B", "B A" and "A B", the list would hold two lines, each at the place of its first
// style.
void TAddressEditDlg::FillNameStyles(QStringList &list) const
{
    list.clear();
    for (int style = 0; style <= 12; ++style) {
        const QString name = FormatContactName(FDM.AddressBook, style);
        if (!name.isEmpty() && !list.contains(name))
            list << name;
    }
}

// Both names are built anew from the record and replace what the two boxes held, including a name
// typed by hand; showNames then refills lists and boxes. Outside edit state nothing happens.
void TAddressEditDlg::NicknameExit()
{
    TZvTable &book = FDM.AddressBook;
    if (!editing(book))
        return;
    book.FieldByName(kSearchName).SetAsString(BuildSearchName(book));
    book.FieldByName(kDisplayName).SetAsString(BuildDisplayName(book));
    showNames();
}

// Closing and opening around the new parameter makes both queries run again, which is also how
// added or deleted contacts get into the lists.
void TAddressEditDlg::OpenDefaultLists()
{
    const int addressId = intOf(FDM.AddressBook, kAddressId);
    for (TZvQuery *q : {&FDM.Phones, &FDM.EMails}) {
        q->Close();
        q->ParamByName(kAddressId).SetAsInteger(addressId);
        q->Open();
    }
    for (TZvDBLookupComboBox *combo : {DefaultPhone, DefaultEMail}) {
        // The items come first and the stored value second: the box can show a contact for the
        // record's id only once its list contains that contact.
        combo->Refill();
        combo->Binding().Reset();
    }
}

// Rereads the address controls alone, so text being typed in name or number fields is not touched.
void TAddressEditDlg::RefreshAddressEdits()
{
    for (TZvDBEdit *edit : {HomeCountry, HomeProvince, HomeCity, HomePostCode, WorkCountry, WorkProvince,
                            WorkCity, WorkPostCode})
        edit->Binding().Reset();
    HomeStreet->Binding().Reset();
    WorkStreet->Binding().Reset();
}

// Rebuilds the key list of marked groups by asking, group by group, whether the entry belongs to
// it. From then on the marks live in that list until SaveGroupMembership compares them with the
// stored state.
void TAddressEditDlg::LoadGroupMembership()
{
    TKeyList &keys = DocAddressBook(FDM).GroupKeys();
    keys.Clear();
    TZvTable &groups = FDM.Groups;
    EnsureOpen(groups);
    const int addressId = intOf(FDM.AddressBook, kAddressId);
    TDocAddressBook &book = DocAddressBook(FDM);
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const int groupId = intOf(groups, kGroupId);
        if (book.IsAddressInGroup(addressId, groupId))
            keys.AddKey(groupId);
    }
    // Comes after the key list is complete, as in ToggleGroup, so the rows are shown with the new
    // marks.
    groups.Refresh();
    groups.First();
}

// Writes differences only. With groups 2 and 5 marked and the entry stored in 5 and 7, it adds 2,
// removes 7 and leaves 5 alone.
void TAddressEditDlg::SaveGroupMembership()
{
    TKeyList &keys = DocAddressBook(FDM).GroupKeys();
    TZvTable &groups = FDM.Groups;
    const int addressId = intOf(FDM.AddressBook, kAddressId);
    TDocAddressBook &book = DocAddressBook(FDM);
    for (groups.First(); !groups.Eof(); groups.Next()) {
        const int groupId = intOf(groups, kGroupId);
        const bool member = book.IsAddressInGroup(addressId, groupId);
        if (keys.ContainsKey(groupId) && !member)
            book.AddAddressToGroup(addressId, groupId);
        else if (!keys.ContainsKey(groupId) && member)
            book.RemoveAddressFromGroup(addressId, groupId);
    }
    groups.First();
}

void TAddressEditDlg::ToggleGroup()
{
    TZvTable &groups = FDM.Groups;
    // A row of the groups table that is itself being edited or inserted is left alone, since the
    // refresh at the end needs the table in browse state.
    if (groups.IsEmpty() || groups.State() != dsBrowse)
        return;
    TKeyList &keys = DocAddressBook(FDM).GroupKeys();
    const int groupId = intOf(groups, kGroupId);
    if (keys.ContainsKey(groupId))
        keys.RemoveKey(groupId);
    else
        keys.AddKey(groupId);
    // Stays true when a second toggle restores the first state, so the cancel question is then
    // asked as well.
    FDetailsChanged = true;
    groups.Refresh();
}

void TAddressEditDlg::failCheck(const QString &text, QWidget *focus)
{
    zv::ui::messageBox(text, zv::ui::Icon::Error);
    // The page is brought forward before the focus is set, because a control on a hidden tab
    // cannot show it. Callers must pass a control of page 0.
    Pages->setCurrentIndex(0);
    focus->setFocus();
}

// OKBtnClick passes one name and leaves the other empty, so search and display name are checked
// and asked about separately. True means that no other entry has the name or that the user accepts
// the duplicate.
bool TAddressEditDlg::askNameExists(const QString &searchName, const QString &displayName, bool &closed)
{
    const QString name = searchName.isEmpty() ? displayName : searchName;
    if (!DocAddressBook(FDM).AddressNameExists(intOf(FDM.AddressBook, kAddressId), searchName, displayName))
        return true;
    using zv::ui::Button;
    switch (zv::ui::question(PersonExistsText(name),
                             zv::ui::Buttons(Button::Yes) | Button::No | Button::Cancel, Button::Yes,
                             zv::ui::Icon::Question)) {
    case Button::Yes:
        return true;
    case Button::No:
        // Closes as cancelled, through the cancel question.
        if (FormCloseQuery()) {
            closed = true;
            // The base class is called directly: the question was just answered, and the dialog's
            // own reject would ask it again.
            QDialog::reject();
        }
        return false;
    default:
        return false;
    }
}

void TAddressEditDlg::OKBtnClick()
{
    // The checks read the record, so the controls go into it first. Notes and groups are written
    // last, after both duplicate questions, so an OK that is turned back has not written them.
    storeControls();

    // A number still wrong (OK pressed with Enter from its field).
    if (!IsValidNip(Nip->text()) || !IsValidPesel(Pesel->text())) {
        // Nip is reported first when both numbers are wrong; Pesel gets its turn once Nip passes.
        QWidget *field = IsValidNip(Nip->text()) ? static_cast<QWidget *>(Pesel) : Nip;
        if (!FIdReported)
            zv::ui::messageBox(field == Nip ? nipError() : peselError(), zv::ui::Icon::Warning);
        // Cleared after one silent pass, so a further OK on the same number shows the message.
        FIdReported = false;
        Pages->setCurrentIndex(0);
        field->setFocus();
        return;
    }
    const TZvTable &book = FDM.AddressBook;
    // One of the five fields is enough, but a field holding nothing but spaces does not count.
    bool anyName = false;
    for (const char *f : {"nickname", "first_name", "second_name", "last_name", "firm"})
        anyName = anyName || !book.FieldByName(QLatin1String(f)).AsString().trimmed().isEmpty();
    if (!anyName)
        return failCheck(NoIdentifyingInfoText(), Nickname);
    if (SearchName->currentText().isEmpty())
        return failCheck(SearchNameMissingText(), SearchName);
    if (DisplayName->currentText().isEmpty())
        return failCheck(DisplayNameMissingText(), DisplayName);
    bool closed = false;
    // Stops both when the user goes back to the entry and when the answer has already closed the
    // dialog, where a later accept() would turn the cancel into an OK.
    if (!askNameExists(SearchName->currentText(), QString(), closed) || closed)
        return;
    if (!askNameExists(QString(), DisplayName->currentText(), closed) || closed)
        return;
    // A note still open is kept: the user typed it.
    if (editing(FDM.Additions))
        FDM.Additions.Post();
    SaveGroupMembership();
    accept();
}

// Without changes it agrees at once; otherwise Yes means that the changes are given up.
bool TAddressEditDlg::FormCloseQuery()
{
    if (!Changed())
        return true;
    return zv::ui::question(QStringLiteral("Czy chcesz anulować zmiany?"),
                            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                            zv::ui::Icon::Warning) == zv::ui::Button::Yes;
}

// The Cancel button, Escape and the window's close button all come through here in a QDialog, so
// none of them skips the question.
void TAddressEditDlg::reject()
{
    if (FormCloseQuery())
        QDialog::reject();
}

// QDialog ends both accept and reject here, so the two queries of OpenDefaultLists are closed
// whatever the answer was.
void TAddressEditDlg::done(int result)
{
    QDialog::done(result);
    FDM.Phones.Close();
    FDM.EMails.Close();
}

bool ExecuteAddressEditor(TDocDM &dm, int page, QWidget *owner)
{
    TAddressEditDlg dlg(dm, DialogOwner(owner));
    // Keeps the page within the tabs: with 7 of them, 9 opens the last one, index 6, and -1 opens
    // index 0. It has to follow the constructor, which selects page 0.
    dlg.Pages->setCurrentIndex(qBound(0, page, dlg.Pages->count() - 1));
    return dlg.exec() == QDialog::Accepted;
}
