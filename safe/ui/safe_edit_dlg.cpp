/*
 * Lets the user edit one safe entry and checks it before closing. Generating fills both password
 * fields with the same text, so the comparison made on OK passes at once. The dialog writes
 * nothing to a table: it ends accepted or rejected, and its caller then reads the fields. Copying
 * goes through one helper that keeps secret text apart from plain text.
 */
#include "safe/ui/safe_edit_dlg.h"

#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "safe/ui/secret_clipboard.h"

#include <QRandomGenerator>

TSafeEditDlg::TSafeEditDlg(QWidget *owner) : QDialog(owner)
{
    setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    // The desktop's pictures, or the hint as the button's text without them.
    for (auto [button, icon] : {std::pair{LocationBtn, "internet-web-browser"}, std::pair{IDBtn, "edit-copy"},
                                std::pair{PasswordBtn, "edit-copy"}}) {
        const QIcon picture = QIcon::fromTheme(QString::fromLatin1(icon));
        if (picture.isNull())
            button->setText(button->toolTip());
        else
            button->setIcon(picture);
    }
    connect(GenerateBtn, &QPushButton::clicked, this, &TSafeEditDlg::GenerateBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TSafeEditDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
    connect(HidePassword, &QToolButton::toggled, this, &TSafeEditDlg::HidePasswordClick);
    connect(LocationBtn, &QToolButton::clicked, this,
            [this] { zv::ui::urlPolicy().OpenURL(Location->text()); });
    connect(IDBtn, &QToolButton::clicked, this, [this] { copyText(ID->text(), false); });
    connect(PasswordBtn, &QToolButton::clicked, this, [this] { copyText(Password->text(), true); });
}

QString TSafeEditDlg::GeneratePassword()
{
    // Passwords must not be guessable from the time the program started.
    const QString alphabet = GeneratorAlphabet();
    // The alphabet has 36 characters, so bounded(36) yields an index from 0 to 35 and at() stays
    // in range.
    QRandomGenerator *random = QRandomGenerator::system();
    QString password;
    password.reserve(GeneratedLength);
    for (int i = 0; i < GeneratedLength; ++i)
        password += alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return password;
}

void TSafeEditDlg::GenerateBtnClick()
{
    // The question appears only when both fields hold the same non-empty text. An empty or
    // unconfirmed password is replaced without asking, and any answer but Yes leaves both fields
    // as they are.
    if (!Password->text().isEmpty() && Password->text() == RepeatPassword->text() &&
        zv::ui::question(QStringLiteral("Wygenerowanie nowego hasła spowoduje utratę zapisanego hasła. Czy "
                                        "na pewno chcesz kontynuwać?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    const QString password = GeneratePassword();
    Password->setText(password);
    RepeatPassword->setText(password);
}

void TSafeEditDlg::OKBtnClick()
{
    // A mismatch keeps the dialog open. The comparison is case-sensitive, and two empty fields
    // count as equal, so an entry without a password is accepted.
    if (Password->text() != RepeatPassword->text()) {
        zv::ui::messageBox(QStringLiteral("Nowe hasło nie zostało poprawnie potwierdzone.\n\rSprawdź, czy "
                                          "hasło potwierdzające zgadza sie z nowym hasłem."),
                           zv::ui::Icon::Error);
        Password->setFocus();
        return;
    }
    accept();
}

void TSafeEditDlg::HidePasswordClick()
{
    // Both fields change together, so neither shows what the other hides.
    const auto mode = HidePassword->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
    Password->setEchoMode(mode);
    RepeatPassword->setEchoMode(mode);
}

void TSafeEditDlg::copyText(const QString &text, bool secret)
{
    if (secret)
        SetSecretClipboardText(text);
    else
        SetClipboardText(text);
}
