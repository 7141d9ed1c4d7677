/*
 * Builds the modal dialog for a channel's name and address and decides when it may be accepted.
 * Edits to either field re-evaluate the OK and verify buttons, and blanks typed into the name are
 * replaced at once. Verifying retrieves the address as a feed and reports the result in a message
 * box, without closing the dialog or affecting OK. OK checks the form of the address itself and
 * lets the user keep one that fails.
 */
#include "infocentre/ui/channel_edit_dlg.h"

#include "platform/ui/user_interface.h"
#include "services/mime/mail_strings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TInfoCenterEditDlg::TInfoCenterEditDlg(QWidget *parent) : TZvForm(parent), FFeed(std::make_unique<TRDF>())
{
    setWindowTitle(QStringLiteral("Kanał RSS"));
    setModal(true);
    InfoCenterName = new QLineEdit(this);
    InfoCenterName->setObjectName(QStringLiteral("InfoCenterName"));
    InfoCenterURL = new QLineEdit(this);
    InfoCenterURL->setObjectName(QStringLiteral("InfoCenterURL"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    // Both fields start empty and no textChanged has fired yet, so the disabled state must be set
    // by hand here and for the verify button.
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Anuluj"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    VerifyBtn = new QPushButton(QStringLiteral("Weryfikuj"), this);
    VerifyBtn->setObjectName(QStringLiteral("VerifyBtn"));
    VerifyBtn->setEnabled(false);
    HelpBtn = new QPushButton(QStringLiteral("Pomoc"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setEnabled(false);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Nazwa :"), InfoCenterName);
    fields->addRow(QStringLiteral("Adres :"), InfoCenterURL);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {OKBtn, CancelBtn, VerifyBtn, HelpBtn})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // textEdited fires for user input but not for setText, so NameEdited can rewrite the text
    // without calling itself. textChanged fires for both, which keeps the buttons right when a
    // caller fills the fields.
    connect(InfoCenterName, &QLineEdit::textEdited, this, &TInfoCenterEditDlg::NameEdited);
    connect(InfoCenterName, &QLineEdit::textChanged, this, &TInfoCenterEditDlg::EditChange);
    connect(InfoCenterURL, &QLineEdit::textChanged, this, &TInfoCenterEditDlg::EditChange);
    connect(OKBtn, &QPushButton::clicked, this, &TInfoCenterEditDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(VerifyBtn, &QPushButton::clicked, this, &TInfoCenterEditDlg::VerifyBtnClick);
}

TInfoCenterEditDlg::~TInfoCenterEditDlg() = default;

// The name also names the channel's cache file, so blanks become '_'.
void TInfoCenterEditDlg::NameEdited(const QString &text)
{
    // Returning early avoids a needless setText, which would also drop the undo history and the
    // selection.
    if (!text.contains(QLatin1Char(' ')))
        return;
    // setText moves the cursor to the end. One character replaces one character ("Moje wia"
    // becomes "Moje_wia"), so the saved position still fits.
    const int cursor = InfoCenterName->cursorPosition();
    QString fixed = text;
    fixed.replace(QLatin1Char(' '), QLatin1Char('_'));
    InfoCenterName->setText(fixed);
    InfoCenterName->setCursorPosition(cursor);
}

void TInfoCenterEditDlg::EditChange()
{
    // The text is not trimmed here, so a field holding only blanks counts as filled.
    OKBtn->setEnabled(!InfoCenterName->text().isEmpty() && !InfoCenterURL->text().isEmpty());
    VerifyBtn->setEnabled(!InfoCenterURL->text().isEmpty());
}

void TInfoCenterEditDlg::VerifyBtnClick()
{
    FFeed->Location.URL = InfoCenterURL->text().trimmed();
    // The handler is set before Retrieve() starts, so it is in place whenever the result arrives.
    // It captures this dialog, which owns the feed.
    FFeed->OnRetrieve = [this](TRDF &rdf) { VerifyDone(rdf); };
    FFeed->Retrieve();
}

void TInfoCenterEditDlg::VerifyDone(TRDF &rdf)
{
    // The verdict is whether the retrieved content made a valid feed, not whether the address is
    // well formed; that is checked on OK.
    if (rdf.Valid())
        zv::ui::messageBox(QStringLiteral("Adres kanału jest prawidłowy."), zv::ui::Icon::Information);
    else
        zv::ui::messageBox(QStringLiteral("Adres kanału jest nieprawidłowy."), zv::ui::Icon::Warning);
}

void TInfoCenterEditDlg::OKBtnClick()
{
    if (IsValidUrl(InfoCenterURL->text())) {
        accept();
        return;
    }
    // A malformed address is a warning, not a bar: Yes accepts it unchanged, and another answer
    // keeps the dialog open with the cursor in the address field.
    if (zv::ui::question(QStringLiteral("Niepoprawny adres URL. Czy chcesz kontynuować?")) ==
        zv::ui::Button::Yes)
        accept();
    else
        InfoCenterURL->setFocus();
}
