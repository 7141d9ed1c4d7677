/*
 * Holds a fixed table of the program's suppressible notices and builds a ready TZvInfoDialog from
 * the row with a given name. FindInfoDialogEntry searches the table; CreateInfoDialog copies the
 * row into a new object and adds the storage, title and parent window, which the table does not
 * hold. The name is both the search key and the end of the storage path, so renaming a row also
 * loses the answers kept under its old name.
 */
#include "platform/ui/widgets/info_dialogs.h"

#include "platform/ui/user_interface.h"

#include <iterator>

namespace {

QString askAgain() { return QStringLiteral("&Nie pytaj się następnym razem"); }
QString showAgain() { return QStringLiteral("Nie wyświetlaj tego komunikatu następnym razem"); }

QString associateText(const QString &extension)
{
    // A single arg() call replaces both occurrences of %1 with the extension.
    return QStringLiteral(
               "Rozszerzenie %1 nie jest skojarzone z programem Zarvo Tessarium. Czy chcesz aby pliki "
               "%1 były otwierane przez ten program?")
        .arg(extension);
}

// The number in a row is its help topic, and 0 leaves the form's help button disabled. The last
// value tells whether the answer goes to the storage. The texts are QStrings built at program
// start, so initializers of static objects elsewhere must not rely on this table.
const TInfoDialogEntry kEntries[] = {
    {"DefaultMailClientDlg", TZvMsgDlgType::Confirmation, 97,
     QStringLiteral("Program Zarvo Tessarium nie jest domyślnym klientem pocztowym. Czy ustawić go jako "
                    "domyślnego klienta poczty?"),
     askAgain(), true},
    {"ClosePromptDlg", TZvMsgDlgType::Confirmation, 0,
     QStringLiteral("Program zostanie zminimalizowany do ikony w pasku zadań obok zegara systemowego."),
     askAgain(), true},
    {"AssociateMsgExtDlg", TZvMsgDlgType::Information, 0, associateText(QStringLiteral(".msg")), askAgain(),
     false},
    {"AssociateEmlExtDlg", TZvMsgDlgType::Information, 0, associateText(QStringLiteral(".eml")), askAgain(),
     false},
    {"AssociateVcfExtDlg", TZvMsgDlgType::Information, 0, associateText(QStringLiteral(".vcf")), askAgain(),
     false},
    {"AttachmentDlg", TZvMsgDlgType::Warning, 0,
     QStringLiteral("Załączniki do wiadomości mogą zawierać wirusy. Czy napewno chcesz otworzyć załącznik?"),
     askAgain(), true},
    {"ConfigureHotKeysDlg", TZvMsgDlgType::Confirmation, 150,
     QStringLiteral("Czy chcesz skonfigurować systemowe skróty klawiaturowe ułatwiające wprowadzanie haseł?"),
     askAgain(), true},
    {"ClipboardMonitorDlg", TZvMsgDlgType::Confirmation, 150, QString(), askAgain(), true},
    {"SpamPromptDlg", TZvMsgDlgType::Warning, 97,
     QStringLiteral("Czy napewno chcesz zapamiętać wiadomość jako spam?"), askAgain(), true},
    {"AlwaysShowImgDlg", TZvMsgDlgType::Warning, 0,
     QStringLiteral(
         "Obrazy w wiadomościach wysłanych przez tego nadawcę będą zawsze widoczne. Dodatkowo adres "
         "nadawcy tej wiadomości zostanie dodany do białej listy."),
     askAgain(), true},
    {"HTML2PlainTextDlg", TZvMsgDlgType::Confirmation, 104,
     QStringLiteral("Podczas zamiany formatu wiadomości z HTML na zwykły tekst, utracone zostaną wszystkie "
                    "elementy formatujące wiadomości. Czy chcesz zmienić format wiadomości?"),
     askAgain(), true},
    {"SendLaterPromptDlg", TZvMsgDlgType::Confirmation, 0,
     QStringLiteral(
         "Wiadomość zostanie umieszczona w folderze \"Skrzynka nadawcza\" i będzie wysłana po wybraniu "
         "polecenia Wyślij i odbierz."),
     showAgain(), true},
    {"SavePromptDlg", TZvMsgDlgType::Confirmation, 0,
     QStringLiteral("Wiadomość zostanie zapisana w folderze \"Kopie robocze\"."), showAgain(), true},
    {"SafePasswordDlg", TZvMsgDlgType::Confirmation, 97,
     QStringLiteral("Czy chcesz zabezpieczyć dostęp do sejfu hasłem? (Zalecane)"), askAgain(), true},
};

} // namespace

// The match is exact, including case. The result points into the static table: it stays valid
// while the program runs and must not be deleted.
const TInfoDialogEntry *FindInfoDialogEntry(const QString &name)
{
    for (const TInfoDialogEntry &e : kEntries)
        if (name == QLatin1String(e.Name))
            return &e;
    return nullptr;
}

std::unique_ptr<TZvInfoDialog> CreateInfoDialog(const QString &name, zv::ui::BooleanStore *storage,
                                                QWidget *parentWindow)
{
    const TInfoDialogEntry *e = FindInfoDialogEntry(name);
    // An unknown name gives null, so callers have to test the result.
    if (!e)
        return nullptr;
    auto dlg = std::make_unique<TZvInfoDialog>(name);
    // Without a storage the answer stays in the object, whose flag starts as true, so a newly
    // created dialog asks again. The storage is not owned and must outlive the dialog.
    dlg->SetAppStorage(e->Stored ? storage : nullptr);
    // Together with the object name this makes the full path, for SavePromptDlg
    // "GUI\SavePromptDlg".
    dlg->SetAppStoragePath(QStringLiteral("GUI\\"));
    dlg->SetDialogType(e->Type);
    dlg->SetHelpContext(e->HelpContext);
    // Empty for ClipboardMonitorDlg; SetInfo can still supply a text before Execute.
    dlg->SetInfo(e->Info);
    dlg->SetPrompt(e->Prompt);
    dlg->SetTitle(zv::ui::applicationTitle());
    dlg->SetParentHandle(parentWindow);
    return dlg;
}
