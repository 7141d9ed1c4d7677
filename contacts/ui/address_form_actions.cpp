// The actions of the address-book view: persons and their rows, dialling,
// SMS and mail, the business card, the selection and the jumps elsewhere.

#include "contacts/address_book_rows.h"
#include "contacts/address_queries.h"
#include "contacts/doc_address_book.h"
#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_form.h"
#include "contacts/ui/address_links.h"
#include "datastore/doc_calendar_services.h"
#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/db_picture.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/formats/address_vcard.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>

using namespace zv::contacts;

namespace {

// The contact kind is a plain index from 0 to 2 (private, home, work) throughout this view:
// NewContact[k], ContactGrids[k], contacts(k) and this letter table must keep the same order. The
// contact dialog is the one place here that takes the letter, so kind 1 reaches it as H.
const QChar kKinds[3] = {u'P', u'H', u'W'};

// Returns true for an answer of Yes and nothing else. The delete handlers ask first and leave on
// false, so a refused question has neither opened an edit frame nor touched a row.
bool confirmed(const QString &text)
{
    return zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                            zv::ui::Button::Yes, zv::ui::Icon::Warning) == zv::ui::Button::Yes;
}

} // namespace

// ---------------------------------------------------------------- actions and menus

void TAddressForm::createActions()
{
    auto make = [this](const char *name, const QString &text, const QString &hint = QString(),
                       const QKeySequence &key = {}) {
        QAction *a = zv::ui::NewViewAction(this, name, text, hint, key);
        // Qt fires an action's shortcut only once the action belongs to a widget. Adding it to the
        // form lets Ctrl+N, Ctrl+D and the others work without a menu being open.
        addAction(a);
        return a;
    };
    // Ties an action to its handler. The handler runs inside runGuarded, and updateActions follows
    // because it may have added, removed or moved the rows that the enabled states depend on. An
    // action connected without this helper has to see to both itself.
    auto on = [this](QAction *a, std::function<void()> run) {
        connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
            runGuarded(run);
            updateActions();
        });
    };

    FPageGroup = new QActionGroup(this);
    PersonalPage = make("PersonalPage", QStringLiteral("Dane &osobowe"));
    ActionPage = make("ActionPage", QStringLiteral("&Działania"));
    PicturePage = make("PicturePage", QStringLiteral("Z&djęcie"));
    int page = 0;
    for (QAction *a : {PersonalPage, ActionPage, PicturePage}) {
        a->setCheckable(true);
        FPageGroup->addAction(a);
        // The lambda copies page before the increment below, so the three actions hold 0, 1 and 2.
        // These are the tab positions in PageControl, so the order of this list and the order of
        // the tabs must match.
        connect(a, &QAction::triggered, this, [this, page] {
            PageControl->setCurrentIndex(page);
            UpdatePageMenus();
        });
        ++page;
    }
    PersonalPage->setChecked(true);

    NewAddress = make("NewAddress", QStringLiteral("&Nowy adres..."), QStringLiteral("Nowy adres"),
                      QKeySequence(Qt::CTRL | Qt::Key_N));
    DelAddress = make("DelAddress", QStringLiteral("&Usuń adres"), QStringLiteral("Usuń zaznaczone adresy"),
                      QKeySequence(Qt::CTRL | Qt::Key_D));
    EditAddress = make("EditAddress", QStringLiteral("&Edytuj adres..."), QStringLiteral("Edytuj adres"),
                       QKeySequence(Qt::CTRL | Qt::Key_E));
    on(NewAddress, [this] { NewAddressExecute(); });
    on(DelAddress, [this] { DelAddressExecute(); });
    on(EditAddress, [this] { EditAddressExecute(); });

    for (int k = 0; k < 3; ++k) {
        // Two spellings are needed because the object names are not uniform: for k = 0 the editing
        // actions are called NewPrivContact, EditPrivContact and DelPrivContact, while the others
        // are DialPrivate, SMSPrivate, MailPrivate and GotoPrivatePage.
        const QString kind = QStringLiteral("Priv,Home,Work").split(u',').at(k);
        const QString longKind = QStringLiteral("Private,Home,Work").split(u',').at(k);
        // Returns a QByteArray by value. The pointer from constData() stays valid because that
        // temporary lives until the end of the whole make(...) statement; storing the pointer in a
        // variable first would leave it dangling.
        auto name = [](const QString &n) { return n.toLatin1(); };
        NewContact[k] = make(name(QStringLiteral("New") + kind + QStringLiteral("Contact")).constData(),
                             QStringLiteral("&Nowy kontakt..."));
        EditContact[k] = make(name(QStringLiteral("Edit") + kind + QStringLiteral("Contact")).constData(),
                              QStringLiteral("&Edytuj kontakt..."));
        DelContact[k] = make(name(QStringLiteral("Del") + kind + QStringLiteral("Contact")).constData(),
                             QStringLiteral("&Usuń kontakt"));
        DialKind[k] = make(name(QStringLiteral("Dial") + longKind).constData(),
                           QStringLiteral("Tele&fonuj..."), QStringLiteral("Telefonuj"));
        SMSKind[k] =
            make(name(QStringLiteral("SMS") + longKind).constData(), QStringLiteral("Wyślij &SMS..."));
        MailKind[k] = make(name(QStringLiteral("Mail") + longKind).constData(),
                           QStringLiteral("&Wyślij wiadomość..."), QStringLiteral("Wyślij wiadomość"));
        GotoPage[k] = make(name(QStringLiteral("Goto") + longKind + QStringLiteral("Page")).constData(),
                           QStringLiteral("&Idź na stronę..."));
        // The handlers run long after the loop has ended, so k is captured by value. Capturing it
        // by reference would leave every action reading a variable that no longer exists.
        on(NewContact[k], [=, this] { NewContactExecute(k, true); });
        on(EditContact[k], [=, this] { NewContactExecute(k, false); });
        on(DelContact[k], [=, this] { DelContactExecute(k); });
        on(DialKind[k], [=, this] { DialKindExecute(k); });
        on(SMSKind[k], [=, this] { SMSKindExecute(k); });
        on(MailKind[k], [=, this] { MailKindExecute(k); });
        on(GotoPage[k], [=, this] { GotoPageExecute(k); });
    }

    NewAnniversary = make("NewAnniversary", QStringLiteral("&Nowa rocznica..."));
    EditAnniversary = make("EditAnniversary", QStringLiteral("&Edytuj rocznicę..."));
    DelAnniversary = make("DelAnniversary", QStringLiteral("&Usuń rocznicę"));
    on(NewAnniversary, [this] { AnniversaryExecute(true); });
    on(EditAnniversary, [this] { AnniversaryExecute(false); });
    on(DelAnniversary, [this] { DelAnniversaryExecute(); });
    NewConnection = make("NewConnection", QStringLiteral("&Nowe powiązanie..."));
    EditConnection = make("EditConnection", QStringLiteral("&Edytuj powiązanie..."));
    DelConnection = make("DelConnection", QStringLiteral("&Usuń powiązanie"));
    FindConnection = make("FindConnection", QStringLiteral("Znajdź powiązanie"));
    on(NewConnection, [this] { ConnectionExecute(true); });
    on(EditConnection, [this] { ConnectionExecute(false); });
    on(DelConnection, [this] { DelConnectionExecute(); });
    on(FindConnection, [this] { FindConnectionExecute(); });
    NewAddition = make("NewAddition", QStringLiteral("&Nowa notatka..."));
    EditAddition = make("EditAddition", QStringLiteral("&Edytuj notatkę..."));
    DelAddition = make("DelAddition", QStringLiteral("&Usuń notatkę"));
    LoadAddition = make("LoadAddition", QStringLiteral("&Wczytaj z pliku..."));
    SaveAddition = make("SaveAddition", QStringLiteral("&Zapisz do pliku..."));
    on(NewAddition, [this] { AdditionExecute(true); });
    on(EditAddition, [this] { AdditionExecute(false); });
    on(DelAddition, [this] { DelAdditionExecute(); });
    on(LoadAddition, [this] { LoadAdditionExecute(); });
    on(SaveAddition, [this] { SaveAdditionExecute(); });

    DialDefault = make("DialDefault", QStringLiteral("Tele&fonuj..."), QStringLiteral("Telefonuj"));
    SMSDefault = make("SMSDefault", QStringLiteral("Wyślij &SMS..."), QStringLiteral("Wyślij SMS"));
    MailDefault =
        make("MailDefault", QStringLiteral("&Wyślij wiadomość..."), QStringLiteral("Wyślij wiadomość"));
    on(DialDefault, [this] { DialDefaultExecute(); });
    on(SMSDefault, [this] { SMSDefaultExecute(); });
    on(MailDefault, [this] { MailDefaultExecute(); });

    MailChecked = make("MailChecked", QStringLiteral("Wyślij &wiadomość..."));
    GroupChecked = make("GroupChecked", QStringLiteral("Utwórz &grupę..."));
    SelectAll = make("SelectAll", QStringLiteral("Zaznacz wszystko"),
                     QStringLiteral("Zaznacz wszystkie osoby"), QKeySequence(Qt::CTRL | Qt::Key_A));
    UnselectAll = make("UnselectAll", QStringLiteral("Odznacz wszystko"),
                       QStringLiteral("Odznacz wszystkie osoby"), QKeySequence(Qt::CTRL | Qt::Key_U));
    on(MailChecked, [this] { MailCheckedExecute(); });
    on(GroupChecked, [this] { GroupCheckedExecute(); });
    on(SelectAll, [this] { SelectAllExecute(); });
    on(UnselectAll, [this] { UnselectAllExecute(); });

    VCardByEMail = make("VCardByEMail", QStringLiteral("Wyślij jako załącznik..."));
    VCardBySMS = make("VCardBySMS", QStringLiteral("Wyślij jako SMS..."));
    VCardBySMS->setVisible(false);
    SaveVCard = make("SaveVCard", QStringLiteral("Zapisz do pliku..."));
    on(VCardByEMail, [this] { VCardExecute(false); });
    on(VCardBySMS, [this] { VCardExecute(true); });
    on(SaveVCard, [this] { SaveVCardExecute(); });

    FilterAddress = make("FilterAddress", QStringLiteral("Filtruj"));
    FilterAddress->setCheckable(true);
    // The toggle keeps its own state: the click must not flip it twice.
    connect(FilterAddress, &QAction::triggered, this, [this] {
        // Qt has already flipped the check mark when triggered arrives. With the filter off, a
        // click checks the action, this line unchecks it again, and ToggleLetterFilter then starts
        // from a mark that agrees with FFilterOn. setChecked does not emit triggered, so the
        // handler does not call itself.
        FilterAddress->setChecked(FFilterOn);
        runGuarded([this] { ToggleLetterFilter(); });
    });
    ShowAddressList = make("ShowAddressList", QStringLiteral("Lista adresów"));
    ShowAddressList->setCheckable(true);
    ShowAddressList->setChecked(true);
    FindTask = make("FindTask", QStringLiteral("Znajdź zadanie"));
    FindAppointm = make("FindAppointm", QStringLiteral("Znajdź spotkanie"));
    on(FindTask, [this] { FindTaskExecute(); });
    on(FindAppointm, [this] { FindAppointmExecute(); });
    ContactCategories = make("ContactCategories", QStringLiteral("Kategorie kontaktów..."));
    AnniversCategories = make("AnniversCategories", QStringLiteral("Kategorie rocznic..."));
    ConnectCategories = make("ConnectCategories", QStringLiteral("Kategorie powiązań..."));
    on(ContactCategories, [this] { FHost.EditCategories(1); });
    on(AnniversCategories, [this] { FHost.EditCategories(2); });
    on(ConnectCategories, [this] { FHost.EditCategories(3); });
    DisplayCustom = make("DisplayCustom", QString());
    on(DisplayCustom, [this] { DisplayCustomExecute(); });
    // The main window's search removes the results shown before.
    ClearRecordFilterAction = make("ClearRecordFilter", QString());
    on(ClearRecordFilterAction, [this] { ClearRecordFilter(); });

    pmDial = new TDBPopupMenu(this);
    pmSMS = new TDBPopupMenu(this);
    pmMail = new TDBPopupMenu(this);
    // The position in this list is the number chooseFromToolbarMenu switches on: 0 dials, 1 writes
    // an SMS and 2 writes mail. The object names below are picked by the same position, so a new
    // menu has to be added in all three places.
    const std::pair<TDBPopupMenu *, TZvQuery *> menus[] = {
        {pmDial, &FDM.Phones}, {pmSMS, &FDM.CellPhones}, {pmMail, &FDM.EMails}};
    int which = 0;
    for (const auto &[menu, query] : menus) {
        TZvQuery *q = query;
        menu->setObjectName(QStringLiteral("pmDial,pmSMS,pmMail").split(u',').at(which));
        menu->DataSet = q;
        menu->DataField = QStringLiteral("CONTACT_CALC");
        // The query is run again each time the menu opens, so the entries belong to the person
        // current at that moment and not to the one shown when the form was built. The lambdas
        // outlive the loop and therefore hold their own copies of the query pointer and the
        // position.
        menu->OnPopup = [this, q](TDBPopupMenu &m) { fillToolbarMenu(m, *q); };
        menu->OnSelectMenuItem = [this, q, which](QAction &) {
            runGuarded([=, this] { chooseFromToolbarMenu(which, *q); });
        };
        ++which;
    }
}

// Needs both the actions and the controls to exist already: it takes the picture actions from
// Picture and hangs actions and connections on AddressGrid and ContactGrids, which are null until
// the controls are created.
void TAddressForm::createMenus()
{
    AddressMenu = new QMenu(QStringLiteral("&Adres"), this);
    AddressMenu->setObjectName(QStringLiteral("AddressMenu"));
    AddressMenu->addActions({NewAddress, DelAddress, EditAddress});
    AddressMenu->addSeparator();
    const char *const kindTitles[3] = {"Kontakt prywatny", "Kontakt domowy", "Kontakt do pracy"};
    for (int k = 0; k < 3; ++k) {
        KindMenus[k] = AddressMenu->addMenu(QString::fromUtf8(kindTitles[k]));
        KindMenus[k]->addActions({DialKind[k], SMSKind[k], MailKind[k], GotoPage[k]});
        KindMenus[k]->addSeparator();
        KindMenus[k]->addActions({NewContact[k], DelContact[k], EditContact[k]});
    }
    ConnectMenu = AddressMenu->addMenu(QStringLiteral("Powiązanie"));
    ConnectMenu->addActions({NewConnection, DelConnection, EditConnection, FindConnection});
    AnniversMenu = AddressMenu->addMenu(QStringLiteral("Rocznica"));
    AnniversMenu->addActions({NewAnniversary, DelAnniversary, EditAnniversary});
    AdditionMenu = AddressMenu->addMenu(QStringLiteral("Notatka"));
    AdditionMenu->addActions({NewAddition, DelAddition, EditAddition, LoadAddition, SaveAddition});
    PictureMenu = AddressMenu->addMenu(QStringLiteral("Zdjęcie"));
    PictureMenu->addActions({Picture->LoadAction, Picture->SaveAction, Picture->ScanAction,
                             Picture->PrintAction, Picture->ClearAction});
    AddressMenu->addSeparator();
    CheckedMenu = AddressMenu->addMenu(QStringLiteral("Zaznaczone adresy"));
    CheckedMenu->addActions({MailChecked, GroupChecked});
    VCardMenu = AddressMenu->addMenu(QStringLiteral("Wizytówka"));
    VCardMenu->addActions({VCardByEMail, VCardBySMS, SaveVCard});

    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->addActions({PersonalPage, ActionPage, PicturePage});
    ViewMenu->addSeparator();
    ViewMenu->addActions({ShowAddressList, FilterAddress});
    EditMenu = new QMenu(QStringLiteral("&Edycja"), this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addActions({SelectAll, UnselectAll});

    AddressGrid->addActions({DialDefault, SMSDefault, MailDefault});
    // QWidget has no addSeparator of its own, so an empty action owned by the grid is added and
    // turned into a separator. It has to be the last action at this point, because the next line
    // finds it by that position.
    AddressGrid->addAction(new QAction(AddressGrid));
    AddressGrid->actions().last()->setSeparator(true);
    // menuAction() puts the very same submenus on the grid that AddressMenu holds, so a change to
    // CheckedMenu or VCardMenu shows in both places.
    AddressGrid->addActions({NewAddress, DelAddress, EditAddress, SelectAll, UnselectAll,
                             CheckedMenu->menuAction(), VCardMenu->menuAction(), FilterAddress});
    // What can be done with a contact depends on the type of its current row, so moving from a
    // phone to an e-mail within one grid has to recompute the enabled states. Setting a new model
    // on a grid would give it a new selection model, and this connection would stay with the old
    // one.
    for (int k = 0; k < 3; ++k)
        connect(ContactGrids[k]->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { updateActions(); });
}

// Looks up an action by the name the toolbar uses, which is not always the object name: Action1,
// Del and Edit stand for NewAddress, DelAddress and EditAddress, while the three default actions
// keep their own names. An unknown name gives null, so the caller has to test the result.
QAction *TAddressForm::ToolbarAction(const QString &name)
{
    if (name == QLatin1String("Action1"))
        return NewAddress;
    if (name == QLatin1String("Del"))
        return DelAddress;
    if (name == QLatin1String("Edit"))
        return EditAddress;
    if (name == QLatin1String("DialDefault"))
        return DialDefault;
    if (name == QLatin1String("SMSDefault"))
        return SMSDefault;
    if (name == QLatin1String("MailDefault"))
        return MailDefault;
    return nullptr;
}

QMenu *TAddressForm::ToolbarMenu(const QString &name)
{
    if (name == QLatin1String("pmDial"))
        return pmDial;
    if (name == QLatin1String("pmSMS"))
        return pmSMS;
    if (name == QLatin1String("pmMail"))
        return pmMail;
    return nullptr;
}

QList<QMenu *> TAddressForm::SectionMenus() { return {EditMenu, ViewMenu, AddressMenu}; }

// The kind is not checked, so it must be 0, 1 or 2. The result is the data module's own list and
// not a copy: its cursor is the current row that the contact handlers read, change or delete.
TZvDataSet &TAddressForm::contacts(int kind) const
{
    TZvQuery *lists[3] = {&FDM.PrivContacts, &FDM.HomeContacts, &FDM.WorkContacts};
    return *lists[kind];
}

// Tests only the current row of the kind's list. A closed or empty list gives false before the
// field is read. With the sets passed by updateActions, a row of type 5 can be dialled but not
// sent an SMS, and a row of type 1 allows both.
bool TAddressForm::kindRowOfType(int kind, std::initializer_list<int> types) const
{
    TZvDataSet &list = contacts(kind);
    if (!list.Active() || list.IsEmpty())
        return false;
    const int type = intOf(list, QStringLiteral("contact_type_id"));
    return std::find(types.begin(), types.end(), type) != types.end();
}

void TAddressForm::updateActions()
{
    // Signals can arrive while the form is still being built, when the grids, the page control or
    // the actions used below may not exist yet.
    if (FCreating)
        return;
    const bool hasRow = listHasRow();
    auto has = [](TZvDataSet &ds) { return ds.Active() && !ds.IsEmpty(); };
    // Deleting works on the marked persons and not on the current one, so this action follows the
    // number of keys and is the only one here that does not ask for a current row.
    DelAddress->setEnabled(FKeys.Count() > 0);
    for (QAction *a : {EditAddress, NewAnniversary, NewConnection, NewAddition, MailChecked, GroupChecked,
                       VCardByEMail, VCardBySMS, SaveVCard, NewContact[0], NewContact[1], NewContact[2]})
        a->setEnabled(hasRow);
    for (int k = 0; k < 3; ++k) {
        const bool kindRow = hasRow && has(contacts(k));
        EditContact[k]->setEnabled(kindRow);
        DelContact[k]->setEnabled(kindRow);
        DialKind[k]->setEnabled(kindRowOfType(k, {1, 5}));
        SMSKind[k]->setEnabled(kindRowOfType(k, {1}));
        MailKind[k]->setEnabled(kindRowOfType(k, {3}));
        GotoPage[k]->setEnabled(kindRowOfType(k, {4}));
    }
    const bool annivers = hasRow && has(FDM.AddressAnnivers);
    EditAnniversary->setEnabled(annivers);
    DelAnniversary->setEnabled(annivers);
    const bool connections = hasRow && has(FDM.Connections);
    EditConnection->setEnabled(connections);
    DelConnection->setEnabled(connections);
    // Unlike the other two connection actions, this one also needs the first page, the personal
    // data, to be in front. Its state therefore depends on the page as well as on the rows.
    FindConnection->setEnabled(connections && PageControl->currentIndex() == 0);
    const bool additions = hasRow && has(FDM.Additions);
    EditAddition->setEnabled(additions);
    DelAddition->setEnabled(additions);
    DialDefault->setEnabled(hasRow && !FDM.SelAddress.FieldByName(kDefaultPhone).IsNull());
    // Dialling needs just a default phone, but an SMS also needs that phone to be of type 1, which
    // takes a look at the contact itself. A default phone of type 5 leaves DialDefault enabled and
    // SMSDefault disabled. That lookup goes to the database on every update of the actions.
    SMSDefault->setEnabled(hasRow && !defaultContactNumber("default_phone_id", 1).isEmpty());
    MailDefault->setEnabled(hasRow && !FDM.SelAddress.FieldByName(kDefaultEMail).IsNull());
    FindTask->setEnabled(hasRow && has(FDM.AddressTasks));
    FindAppointm->setEnabled(hasRow && has(FDM.AddressAppointm));
}

// The number of the person's default phone or e-mail; empty when there is
// none or it is not of `requiredType`.
QString TAddressForm::defaultContactNumber(const char *idField, int requiredType) const
{
    if (!listHasRow())
        return QString();
    const TZvField &id = FDM.SelAddress.FieldByName(QLatin1String(idField));
    if (id.IsNull())
        return QString();
    const std::optional<TContactNumber> contact = ContactNumber(FDM.DocDB, id.AsInteger());
    // A requiredType of 0 accepts every type. Asking for 1 when the default contact has type 5
    // gives an empty string, and so does an id whose contact can no longer be found, so callers
    // need only one test for emptiness.
    if (!contact || (requiredType && contact->ContactTypeId != requiredType))
        return QString();
    return contact->Number;
}

// ---------------------------------------------------------------- persons

void TAddressForm::NewAddressExecute()
{
    qint64 newId = 0;
    if (!ExecuteAddressWizard(FDM, this, &newId))
        return;
    // When the wizard succeeds without reporting an id, the current row of the address book is
    // taken as the new person. The id stays 0 if that table is closed or empty, and the steps
    // below then skip the search and the marking.
    const int id =
        newId ? int(newId)
              : (FDM.AddressBook.Active() && !FDM.AddressBook.IsEmpty() ? intOf(FDM.AddressBook, kAddressId)
                                                                        : 0);
    // With the letter filter on, the new person might not belong to the letter shown, so the
    // filter moves to the first letter of the search name: "Nowak" switches the list to "N".
    // Without the filter it is enough to close and reopen the list so that it reads the new row.
    if (FFilterOn) {
        const QString name = id && gotoId(FDM.AddressBook, kAddressId, id)
                                 ? FDM.AddressBook.FieldByName(kSearchName).AsString()
                                 : QString();
        ApplyLetterFilter(name.isEmpty() ? QStringLiteral("#") : name.left(1));
    } else {
        FDM.SelAddress.Close();
        FDM.SelAddress.Open();
    }
    // Earlier marks are dropped so that the next action on the marked persons concerns the new one
    // alone. The key is added only if the person is found in the list as now shown, and this must
    // come after the list has been reloaded.
    FKeys.Clear();
    if (id && gotoId(FDM.SelAddress, kAddressId, id))
        FKeys.AddKey(id);
    RefreshView();
    // The new person is current in the list: the keys work on it from there,
    // not in the search box the wizard was opened from.
    if (AddressGrid->isVisible())
        AddressGrid->setFocus();
}

void TAddressForm::EditAddressExecute()
{
    // Edits still waiting in the view are committed before the frame opens, so they are not part
    // of what a cancelled editor takes back.
    CommitPendingEdits();
    BeginAddressEdit();
    bool ok = false;
    // The frame opened by BeginAddressEdit is closed exactly once on each way out: ended when the
    // editor is accepted, cancelled when it is refused, and cancelled before the error travels on
    // when it throws. A new early return in here would have to close it too.
    try {
        ok = ExecuteAddressEditor(FDM, 0, this);
    } catch (...) {
        CancelAddressEdit();
        throw;
    }
    if (ok)
        EndAddressEdit();
    else
        CancelAddressEdit();
    RefreshView();
}

void TAddressForm::DelAddressExecute()
{
    if (!confirmed(QStringLiteral("Czy chcesz trwale usunąć zaznaczone adresy?")))
        return;
    CommitPendingEdits();
    // The number asked for is noted before anything is removed and compared with the result at the
    // end. With 5 persons marked and 3 deleted, the search box is cleared, the view is refreshed
    // and the warning appears.
    const int selected = FKeys.Count();
    int deleted = 0;
    // The view counts as being in edit while the rows are deleted. The guard resets the flag even
    // if the deletion throws, and the inner block ends before RefreshView and the message box, so
    // those run with the flag down and the busy cursor gone.
    FEditOpen = true;
    {
        zv::ui::BusyCursor busy;
        const auto reset = qScopeGuard([this] { FEditOpen = false; });
        deleted = FBook.DeleteSelectedAddresses();
    }
    // The search box must not go on naming a person who is gone.
    if (deleted > 0)
        FindEdit->clear();
    RefreshView();
    if (deleted < selected)
        zv::ui::messageBox(QStringLiteral("Adresu nie można usunąć."), zv::ui::Icon::Warning);
}

// ---------------------------------------------------------------- details

void TAddressForm::NewContactExecute(int kind, bool isNew)
{
    // The whole dialog runs inside the frame, so the person's row is already in edit state when
    // the contact is entered. If another user holds the row, the failure shows before anything has
    // been typed.
    Framed([=, this] { ExecuteContactEntry(FDM, kKinds[kind], isNew, this); });
}

void TAddressForm::DelContactExecute(int kind)
{
    if (!confirmed(QStringLiteral("Czy chcesz trwale usunąć zaznaczony kontakt?")))
        return;
    Framed([=, this] { contacts(kind).Delete(); });
}

void TAddressForm::AnniversaryExecute(bool isNew)
{
    Framed([=, this] {
        // The calendar services are optional. Without them the frame is still opened and closed,
        // but no editor appears and no anniversary changes.
        if (FDM.CalendarServices)
            FDM.CalendarServices->EditAnniversary(FDM, FDM.AddressAnnivers, isNew, true, this);
    });
}

void TAddressForm::DelAnniversaryExecute()
{
    if (!confirmed(QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?")))
        return;
    Framed([this] { FDM.AddressAnnivers.Delete(); });
}

void TAddressForm::ConnectionExecute(bool isNew)
{
    Framed([=, this] { ExecuteConnectionEdit(FDM, isNew, FHost.MainWindow()); });
}

void TAddressForm::DelConnectionExecute()
{
    if (!confirmed(QStringLiteral("Czy chcesz trwale usunąć zaznaczoną koneksję?")))
        return;
    Framed([this] {
        TZvTable &c = FDM.Connections;
        // A connection may have a counterpart row pointing the other way, found by swapping the
        // two ids: when 7 to 12 is deleted, 12 to 7 is looked up. The lookup must come before
        // Delete, because afterwards the table no longer stands on the row that holds both ids.
        const int reverse = ConnectionIdBetween(FDM.DocDB, intOf(c, QStringLiteral("address2_id")),
                                                intOf(c, QStringLiteral("address1_id")));
        c.Delete();
        FBook.DeleteConnection(reverse);
    });
}

void TAddressForm::FindConnectionExecute()
{
    // The jump makes another person current, so edits to this one are committed first. The target
    // is read from the current connection row, where address2_id is the person at the other end.
    CommitPendingEdits();
    GotoAddress(intOf(FDM.Connections, QStringLiteral("address2_id")));
}

void TAddressForm::AdditionExecute(bool isNew)
{
    Framed([=, this] { ExecuteAdditionEdit(FDM, isNew, this); });
}

void TAddressForm::DelAdditionExecute()
{
    if (!confirmed(QStringLiteral("Czy chcesz trwale usunąć zaznaczoną notatkę?")))
        return;
    Framed([this] { FDM.Additions.Delete(); });
}

namespace {
const QString kNoteFilter = QStringLiteral("Pliki tekstowe (*.txt);;Tekst formatowany (*.rtf)");
}

void TAddressForm::LoadAdditionExecute()
{
    const QString file = AskOpenFile ? AskOpenFile(QString(), kNoteFilter)
                                     : QFileDialog::getOpenFileName(this, QString(), QString(), kNoteFilter);
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EZarvoError(f.errorString());
    const QString text = QString::fromUtf8(f.readAll());
    Framed([&] {
        AdditionEntry->setPlainText(text);
        // The loaded text is kept in the current note when there is one.
        TZvQuery &notes = FDM.Additions;
        // Without an open, non-empty note list the text goes to the entry box alone and no row is
        // written. Otherwise the field is set between Edit and Post, inside the frame, so the
        // person's row is posted along with the note.
        if (notes.Active() && !notes.IsEmpty()) {
            notes.Edit();
            notes.FieldByName(QStringLiteral("addition_entry")).SetAsString(text);
            notes.Post();
        }
    });
    AdditionEntry->setPlainText(text);
}

void TAddressForm::SaveAdditionExecute()
{
    const QString file = AskSaveFile ? AskSaveFile(QString(), kNoteFilter, QString())
                                     : QFileDialog::getSaveFileName(this, QString(), QString(), kNoteFilter);
    if (file.isEmpty())
        return;
    // What is written is the text in the entry box at this moment, which may differ from the
    // stored note. It goes out as UTF-8, the encoding LoadAdditionExecute reads, so a saved note
    // loads back unchanged. Opening with Truncate drops the former content of an existing file.
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(AdditionEntry->toPlainText().toUtf8()) < 0)
        throw EZarvoError(f.errorString());
}

// ---------------------------------------------------------------- dial, SMS, mail

void TAddressForm::DialKindExecute(int kind)
{
    // The number is read from the kind's current row without a test for an empty list. The action
    // is enabled only when that row has a dialable type, so code that calls this directly has to
    // check for itself. The dialer gets the search name, while SMS and mail get the display name.
    FHost.RequestService(
        zv::service::OpenDialer,
        {currentText("search_name"), contacts(kind).FieldByName(QStringLiteral("number")).AsString()});
}

void TAddressForm::SMSKindExecute(int kind)
{
    FHost.RequestService(zv::service::NewSMS,
                         {currentText("display_name"),
                          contacts(kind).FieldByName(QStringLiteral("number")).AsString(), QString()});
}

namespace {
// Uses the host's mail service directly when there is one, and otherwise sends the same name and
// address as a service request. The mail handlers for single contacts, the default address and the
// marked persons go through here, so they behave alike in both cases.
void newMessageTo(TZvSectionHost &host, const QString &name, const QString &address)
{
    if (TZvMailService *mail = host.MailService())
        mail->NewMessageTo(name, address, QString(), QString(), QString());
    else
        host.RequestService(zv::service::NewMessageTo, {name, address});
}
} // namespace

void TAddressForm::MailKindExecute(int kind)
{
    // An edit still open is ended, and so kept, before the message window takes over.
    if (FEditOpen)
        EndAddressEdit();
    newMessageTo(FHost, currentText("display_name"),
                 contacts(kind).FieldByName(QStringLiteral("number")).AsString());
}

void TAddressForm::GotoPageExecute(int kind)
{
    zv::ui::urlPolicy().OpenURL(contacts(kind).FieldByName(QStringLiteral("number")).AsString());
}

void TAddressForm::DialDefaultExecute()
{
    const QString number = defaultContactNumber("default_phone_id");
    if (!number.isEmpty())
        FHost.RequestService(zv::service::OpenDialer, {currentText("search_name"), number});
}

void TAddressForm::SMSDefaultExecute()
{
    // The type must stay the same as in updateActions, which enables this action with the same
    // call. The number is looked up again on the click, so a default phone removed since the last
    // update leads to no request instead of an empty one.
    const QString number = defaultContactNumber("default_phone_id", 1);
    if (!number.isEmpty())
        FHost.RequestService(zv::service::NewSMS, {currentText("display_name"), number, QString()});
}

void TAddressForm::MailDefaultExecute()
{
    // The default address is looked up in the database, so a change still pending in the view has
    // to be stored first or the message would go to the former address.
    CommitPendingEdits();
    const QString address = defaultContactNumber("default_e_mail_id");
    if (!address.isEmpty())
        newMessageTo(FHost, currentText("display_name"), address);
}

void TAddressForm::fillToolbarMenu(TDBPopupMenu &, TZvQuery &query)
{
    // The query has to be closed and opened again for the new ADDRESS_ID to take effect; changing
    // the parameter alone would leave the former person's rows in the menu.
    query.Close();
    query.ParamByName(QStringLiteral("ADDRESS_ID")).SetAsInteger(currentId());
    query.Open();
}

void TAddressForm::chooseFromToolbarMenu(int which, TZvQuery &query)
{
    // The number comes from the query's current row, not from the chosen menu item, so the menu
    // must have moved the query to the chosen entry before this runs.
    const QString number = query.FieldByName(QStringLiteral("NUMBER")).AsString();
    if (which == 0)
        FHost.RequestService(zv::service::OpenDialer, {currentText("search_name"), number});
    else if (which == 1)
        FHost.RequestService(zv::service::NewSMS, {currentText("display_name"), number, QString()});
    else
        newMessageTo(FHost, currentText("display_name"), number);
}

// ---------------------------------------------------------------- the selection

void TAddressForm::MailCheckedExecute()
{
    QList<int> ids;
    // Marked persons take precedence. The current person is used only when nothing is marked, so a
    // current row outside the marks gets no message.
    if (FKeys.Count() == 0)
        ids << currentId();
    for (int i = 0; i < FKeys.Count(); ++i)
        ids << FKeys.GetKey(i);
    QStringList recipients;
    QString singleName, singleAddress;
    for (int id : ids) {
        const QString name = AddressDisplayName(FDM.DocDB, id);
        const QString address = AddressDefaultEMail(FDM.DocDB, id);
        if (address.isEmpty())
            continue;
        singleName = name;
        singleAddress = address;
        QString quoted = name;
        // The name is put between double quotes in the recipient list, where a quote of its own
        // would end it too early. A name such as A "B" C therefore goes out as "A 'B' C" followed
        // by the address in angle brackets.
        quoted.replace(QLatin1Char('"'), QLatin1Char('\''));
        recipients << (name.isEmpty() ? address : QStringLiteral("\"%1\" <%2>").arg(quoted, address));
    }
    // The count is of persons who have an address, not of those marked: three marked with one
    // address between them still give the single form, with name and address apart. Several are
    // joined by commas into the address with no name, and none at all opens a message without
    // recipients.
    if (recipients.size() == 1)
        newMessageTo(FHost, singleName, singleAddress);
    else
        newMessageTo(FHost, QString(), recipients.join(QStringLiteral(", ")));
}

void TAddressForm::GroupCheckedExecute()
{
    TZvDatabase &db = FDM.DocDB;
    // The guard is declared outside the try block, so it runs after the commit or the rollback on
    // every way out. Groups is reopened only then and so shows the final state: with the new group
    // if it was kept, without it if not.
    const auto tidy = qScopeGuard([this] {
        FDM.GroupAddresses.Close();
        if (FDM.GroupAddresses.Prepared())
            FDM.GroupAddresses.UnPrepare();
        FDM.Groups.Close();
        FDM.Groups.Open();
    });
    QList<int> members;
    if (FKeys.Count() == 0 && currentId())
        members << currentId();
    for (int i = 0; i < FKeys.Count(); ++i)
        members << FKeys.GetKey(i);
    db.StartTransaction();
    try {
        TZvTable &groups = FDM.Groups;
        if (!groups.Active())
            groups.Open();
        // The group's row is posted before its id is read, because the memberships below refer to
        // that id. Everything happens in one transaction, so a group that is not kept disappears
        // together with its members.
        groups.Append();
        groups.Post();
        const int groupId = intOf(groups, QStringLiteral("group_id"));
        // A marked key may belong to a person who has been deleted in the meantime; such keys are
        // passed over instead of failing the whole group.
        for (int id : members)
            if (AddressExists(db, id))
                FBook.AddAddressToGroup(id, groupId);
        bool keep = true;
        if (RunGroupEditor)
            keep = RunGroupEditor(groupId);
        else
            FHost.RequestService(zv::service::EditGroup, {QString::number(groupId)});
        // The editor may leave the group's row in edit state, which has to be settled before the
        // transaction ends. If the group is refused, Cancel drops the unsaved changes and Rollback
        // then removes the row and its members.
        if (editing(groups))
            keep ? groups.Post() : groups.Cancel();
        if (keep)
            db.Commit(true);
        else
            db.Rollback();
    } catch (...) {
        // The open row is cancelled before the rollback so the table does not keep an edit on a
        // row that is about to vanish. The error is passed on afterwards, and the user hears of it
        // from the caller.
        if (editing(FDM.Groups))
            FDM.Groups.Cancel();
        db.Rollback();
        throw;
    }
}

void TAddressForm::SelectAllExecute()
{
    TZvParams params;
    QString condition;
    if (FFilterOn && !FFilterLetter.isEmpty()) {
        // The list's own initial test, so the selection is what the list shows.
        params.CreateParam(QStringLiteral("SEARCH_NAME")).SetAsString(FFilterLetter);
        condition = QStringLiteral("zv_starts_ci(SEARCH_NAME, :SEARCH_NAME)");
    }
    // The parameters are passed only along with a condition; a null pointer and an empty condition
    // take the keys of the whole table. With the filter on "N", just the persons whose search name
    // starts with that letter are marked, in either case.
    FDM.SelectAllKeys(QStringLiteral("Address_book"), kAddressId, condition.isEmpty() ? nullptr : &params,
                      nullptr, condition, FKeys);
    FDM.SelAddress.Refresh();
    AddressGrid->viewport()->update();
    showStatus();
}

void TAddressForm::UnselectAllExecute()
{
    // The marks live in FKeys and not in the grid, so changing them repaints nothing by itself.
    // The list, the grid and the status line are each brought up to date by hand.
    FKeys.Clear();
    FDM.SelAddress.Refresh();
    AddressGrid->viewport()->update();
    showStatus();
}

// ---------------------------------------------------------------- the business card

void TAddressForm::VCardExecute(bool bySms)
{
    // The card is made from the database, so pending edits are stored first. The file is there
    // only while the callback runs and is removed afterwards: the SMS branch therefore copies the
    // content into the request, while the mail branches pass on the path, which has to be used
    // before they return.
    CommitPendingEdits();
    WithPersonCardFile(FDM.DocDB, currentId(), currentText("display_name"), [&](const QString &file) {
        if (OnCardFileWritten)
            OnCardFileWritten(file);
        if (bySms) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw EZarvoError(f.errorString());
            FHost.RequestService(zv::service::NewSMS, {QString(), QString(), QString::fromUtf8(f.readAll())});
        } else if (TZvMailService *mail = FHost.MailService()) {
            mail->NewMessageWithFiles({file});
        } else {
            FHost.RequestService(zv::service::NewMessageWithFiles, {file});
        }
    });
}

void TAddressForm::SaveVCardExecute()
{
    CommitPendingEdits();
    const QString title = QStringLiteral("Eksport wizytówek");
    const QString filter = QStringLiteral("Pliki wizytówek (vCard) (*.vcf)");
    // Every marked person goes into the file; one alone is the person shown.
    QList<int> ids;
    // The count is part of the loop condition, so with no mark or just one the list stays empty
    // and the person shown is exported. Three marks give three ids and the proposed name for
    // several cards.
    for (int i = 0; FKeys.Count() > 1 && i < FKeys.Count(); ++i)
        ids << FKeys.GetKey(i);
    const QString proposed =
        (ids.isEmpty() ? CardFileBaseName(currentText("display_name")) : QStringLiteral("Wizytówki")) +
        QStringLiteral(".vcf");
    const QString file = AskSaveFile ? AskSaveFile(title, filter, proposed)
                                     : QFileDialog::getSaveFileName(this, title, proposed, filter);
    if (file.isEmpty())
        return;
    // The current person is added only now because the empty list has told the lines above to
    // propose that person's own name for the file.
    if (ids.isEmpty())
        ids << currentId();
    // The export error is caught here so that the user sees one plain sentence, while the
    // technical text goes to the log. Exceptions not derived from std::exception still leave the
    // method.
    try {
        WriteAddressVCards(FDM.DocDB, ids, file);
    } catch (const std::exception &e) {
        qCWarning(zvLogContacts) << "card export failed:" << e.what();
        zv::ui::messageBox(QStringLiteral("W trakcie eksportu wystąpił błąd."), zv::ui::Icon::Error);
    }
}

// ---------------------------------------------------------------- elsewhere

void TAddressForm::FindTaskExecute()
{
    // The row is read without a test, since the action is enabled only while the person has tasks.
    // The record kind is given because tasks share the calendar section with appointments, which
    // FindAppointmExecute reaches with the default kind.
    FHost.GotoRecord(sectCalendar, intOf(FDM.AddressTasks, QStringLiteral("task_id")), rkTask);
}

void TAddressForm::FindAppointmExecute()
{
    FHost.GotoRecord(sectCalendar, intOf(FDM.AddressAppointm, QStringLiteral("appointm_id")));
}

void TAddressForm::MailGridDblClick()
{
    TZvTable &mail = FDM.AddressMail;
    // A double click is not held back by an action's enabled state and can land on an empty grid,
    // so the test for a row is made here.
    if (!mail.Active() || mail.IsEmpty())
        return;
    FHost.RequestService(zv::service::OpenStoredMessage,
                         {mail.FieldByName(QStringLiteral("mail_msg_id")).AsString()});
}

void TAddressForm::MapLinkClick(bool work)
{
    const QString city = currentText(work ? "work_city" : "home_city");
    // A map link needs at least the city, so an empty or blank one ends with the warning for the
    // address that was clicked. A missing street is accepted, and the link is then built from the
    // city with an empty street.
    if (city.trimmed().isEmpty()) {
        zv::ui::messageBox(work ? QStringLiteral("Adres do pracy jest niekompletny.")
                                : QStringLiteral("Adres domowy jest niekompletny."),
                           zv::ui::Icon::Warning);
        return;
    }
    const QString street =
        listHasRow()
            ? FDM.SelAddress.FieldByName(work ? QStringLiteral("work_street") : QStringLiteral("home_street"))
                  .AsString()
            : QString();
    zv::ui::urlPolicy().OpenURL(BuildMapLink(city, street));
}
