#include "mail/ui/body_menu.h"

#include "services/mime/email_address.h"
#include "services/mime/mail_strings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

void FillBodyMenu(QMenu &menu, const TBodyClick &click, const TBodyMenuCommands &commands)
{
    auto copy = [&menu](const QString &text) {
        menu.addAction(QStringLiteral("Kopiuj URL"), &menu,
                       [text] { QApplication::clipboard()->setText(text); });
    };
    if (!click.Image.isEmpty() && commands.SaveImage) {
        menu.setObjectName(QStringLiteral("pmImage"));
        copy(click.Image);
        const auto save = commands.SaveImage;
        menu.addAction(QStringLiteral("Zapisz obraz jako..."), &menu,
                       [save, image = click.Image] { save(image); });
        menu.addSeparator();
    } else if (!click.URL.isEmpty()) {
        const QString url = click.URL, text = click.Text;
        const bool mail = url.startsWith(QLatin1String("mailto:"));
        menu.setObjectName(mail ? QStringLiteral("pmEMail") : QStringLiteral("pmURL"));
        if (mail) {
            if (commands.NewMessageTo)
                menu.addAction(QStringLiteral("Nowa wiadomość na ten adres"), &menu,
                               [f = commands.NewMessageTo, url] { f(url.mid(7)); });
            if (commands.AddToAddressBook)
                menu.addAction(
                    QStringLiteral("Dopisz do książki adresowej"), &menu,
                    [f = commands.AddToAddressBook, url, text] {
                        TIdEMailAddressItem item;
                        item.SetAddress(
                            url.mid(url.indexOf(QLatin1String("mailto:"), 0, Qt::CaseInsensitive) + 7)
                                .section(u'?', 0, 0)
                                .trimmed());
                        // A link whose text is an address names nobody.
                        if (!IsValidEMailAddress(text))
                            item.SetName(text);
                        f(item.Text());
                    });
        } else if (commands.OpenURL) {
            menu.addAction(QStringLiteral("Otwórz URL"), &menu, [f = commands.OpenURL, url] { f(url); });
        }
        copy(url);
        menu.addSeparator();
    } else {
        menu.setObjectName(QStringLiteral("pmBody"));
    }
    for (QAction *a : commands.Tail)
        a ? (void)menu.addAction(a) : (void)menu.addSeparator();
    if (commands.Encoding)
        menu.addMenu(commands.Encoding);
}
