/*
 * Shows one vCard file as a window with three text pages and can import that file into the address
 * book. ShowVCardFile parses the file into VCard, and the page builders take their lines from that
 * shared object, so they reflect the card loaded last. Adding does not use the parsed card: it
 * passes the stored FFileName to the importer. ShowBusinessCard creates the window and registers
 * it with the host, and the destructor unregisters it.
 */
#include "contacts/ui/address_view_form.h"

#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "contacts/vcard_import.h"
#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/sections/section_host.h"

#include <QFileInfo>

TAddressViewForm::TAddressViewForm(TZvSectionHost *host, QWidget *parent) : QWidget(parent), FHost(host)
{
    setupUi(this);
    // Keeps the form a window of its own even when a parent is given.
    setWindowFlag(Qt::Window);
    // Closing destroys the object, so the form has to be created with new, and no pointer to it
    // may be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
    resize(420, 360);
}

TAddressViewForm::~TAddressViewForm()
{
    // FHost is not owned and must outlive the view. This also runs for a view whose card failed to
    // load, which was never registered.
    if (FHost)
        FHost->UnregisterWindow(this);
}

QStringList TAddressViewForm::PrivateLines()
{
    const TIdVCardName &n = VCard.FullName;
    QStringList lines;
    // first() needs a non-empty list, so a card without nicknames gets the bare label.
    lines << (n.NickNames.isEmpty() ? QStringLiteral("Przydomek :")
                                    : QStringLiteral("Przydomek : ") + n.NickNames.first());
    lines << QStringLiteral("Tytul : ") + n.Prefix << QStringLiteral("Imię : ") + n.FirstName
          << QStringLiteral("Nazwisko : ") + n.SurName << QStringLiteral("Sufiks : ") + n.Suffix;
    lines << QString() << QStringLiteral("Kontakty prywatne :");
    for (int i = 0; i < VCard.Telephones().Count(); ++i) {
        const TIdCardPhoneNumber &t = VCard.Telephones().GetItem(i);
        // Numbers marked home or work belong to the pages built by placeLines. Of the rest, only
        // cellular and pager numbers are listed here.
        if (vcardHas(t.PhoneAttributes, tpaHome) || vcardHas(t.PhoneAttributes, tpaWork))
            continue;
        if (vcardHas(t.PhoneAttributes, tpaCellular))
            lines << QStringLiteral("tel. komórkowy: ") + t.Number;
        else if (vcardHas(t.PhoneAttributes, tpaPager))
            lines << QStringLiteral("pager: ") + t.Number;
    }
    for (int i = 0; i < VCard.EMailAddresses().Count(); ++i)
        if (VCard.EMailAddresses().GetItem(i).EMailType == ematInternet)
            lines << QStringLiteral("e-mail: ") + VCard.EMailAddresses().GetItem(i).Address;
    for (const QString &url : VCard.URLs)
        lines << QStringLiteral("strona www: ") + url;
    lines << QString();
    return lines;
}

// Builds the part that the home and work pages share; the flag picks the headings and the
// attributes that addresses and phones are matched against.
QStringList TAddressViewForm::placeLines(bool home)
{
    const TIdCardAddressAttribute place = home ? tatHome : tatWork;
    const TIdPhoneAttribute phonePlace = home ? tpaHome : tpaWork;
    QStringList lines{home ? QStringLiteral("Adres domowy :") : QStringLiteral("Adres do pracy :")};
    for (int i = 0; i < VCard.Addresses().Count(); ++i) {
        const TIdCardAddressItem &a = VCard.Addresses().GetItem(i);
        if (!vcardHas(a.AddressAttributes, place))
            continue;
        lines << a.StreetAddress
              << a.PostalCode + QLatin1Char(' ') + a.Locality + QStringLiteral(" (") + a.Region +
                     QLatin1Char(')')
              << a.Nation;
        // Only the first address marked for this place is shown; with no match the heading stands
        // alone.
        break;
    }
    lines << QString()
          << (home ? QStringLiteral("Kontakty domowe :") : QStringLiteral("Kontakty do pracy :"));
    // The order decides the label, because the first matching attribute wins: a number marked both
    // cellular and voice is listed as "tel. komórkowy". A number with none of these four is left
    // out.
    const std::pair<TIdPhoneAttribute, const char *> labels[] = {
        {tpaCellular, "tel. komórkowy"}, {tpaPager, "pager"}, {tpaVoice, "telefon"}, {tpaFax, "faks"}};
    for (int i = 0; i < VCard.Telephones().Count(); ++i) {
        const TIdCardPhoneNumber &t = VCard.Telephones().GetItem(i);
        if (!vcardHas(t.PhoneAttributes, phonePlace))
            continue;
        for (const auto &[attribute, label] : labels)
            if (vcardHas(t.PhoneAttributes, attribute)) {
                // The labels are plain char strings holding Polish letters, so they need decoding
                // as UTF-8; Latin-1 would garble the "ó".
                lines << QString::fromUtf8(label) + QStringLiteral(": ") + t.Number;
                break;
            }
    }
    lines << QString();
    return lines;
}

QStringList TAddressViewForm::HomeLines() { return placeLines(true); }

QStringList TAddressViewForm::WorkLines()
{
    TIdVCardBusinessInfo &b = VCard.BusinessInfo();
    // Divisions are joined with the same line break that later joins the page, so each further
    // division takes a line of its own.
    QStringList lines{QStringLiteral("Stanowisko : ") + b.Title, QStringLiteral("Firma : ") + b.Organization,
                      QStringLiteral("Departament : ") + b.Divisions.join(QLatin1Char('\n')), QString()};
    return lines + placeLines(false);
}

void TAddressViewForm::ShowVCardFile(const QString &fileName)
{
    FFileName = fileName;
    // Starts from an empty card so that nothing from a previously shown file can remain on the
    // pages.
    VCard = TIdVCard();
    LoadVCardFromFile(VCard, fileName);
    const TIdVCardName &n = VCard.FullName;
    FullName->setText(n.FormattedName.isEmpty() ? n.FirstName + QLatin1Char(' ') + n.SurName
                                                : n.FormattedName);
    PrivateText->setPlainText(PrivateLines().join(QLatin1Char('\n')));
    HomeText->setPlainText(HomeLines().join(QLatin1Char('\n')));
    WorkText->setPlainText(WorkLines().join(QLatin1Char('\n')));
}

// A null DocDM() and an exception both leave ok false and lead to the same message, but only the
// exception is logged. The button is disabled after a failure too, so another attempt needs a new
// view.
void TAddressViewForm::AddBtnClick()
{
    bool ok = false;
    // Exceptions are caught here because this runs from a button's signal, and Qt does not support
    // letting them escape into its event loop.
    try {
        if (TDocDM *dm = DocDM()) {
            ImportVCardFile(*dm, FFileName);
            ok = true;
        }
    } catch (...) {
        qCWarning(zvLogContacts) << "adding the card failed:" << zv::currentExceptionText();
    }
    if (!ok)
        zv::ui::messageBox(QStringLiteral("W trakcie importu adresu wystąpił błąd."), zv::ui::Icon::Error);
    // One view adds its file once at most.
    AddBtn->setEnabled(false);
}

void ShowBusinessCard(TZvSectionHost &host, const QString &vcfFile)
{
    auto *view = new TAddressViewForm(&host);
    try {
        view->ShowVCardFile(vcfFile);
    } catch (...) {
        qCWarning(zvLogContacts) << "the card cannot be shown:" << zv::currentExceptionText();
        zv::ui::messageBox(zv::currentExceptionText(), zv::ui::Icon::Error);
        // The view was never shown, so no close will trigger its deletion and it has to be freed
        // here.
        delete view;
        return;
    }
    view->setWindowTitle(QFileInfo(vcfFile).fileName());
    // Registration waits until loading has succeeded, so the host is not given a window that is
    // about to be deleted.
    host.RegisterWindow(view);
    view->show();
}
