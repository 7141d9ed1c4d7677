/*
 * Works out what lies under a click in a message body and turns that into the entries of a pop-up
 * menu. BodyClickAt runs first: it finds the character at the point, reads a picture or link from
 * it, and returns plain strings. FillBodyMenu then picks one of the menu forms from those strings
 * and wires the entries to the caller's callbacks. The two share no state, so a click may also be
 * put together by hand.
 */
#include "mail/ui/body_menu.h"

#include "services/html/html_viewer.h"
#include "services/mime/email_address.h"
#include "services/mime/mail_strings.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

void FillBodyMenu(QMenu &menu, const TBodyClick &click, const TBodyMenuCommands &commands)
{
    // Entries run after this function has returned, so their lambdas hold copies of the strings
    // and callbacks, not references to `click` or `commands`.
    auto copy = [&menu](const QString &text) {
        menu.addAction(QStringLiteral("Kopiuj URL"), &menu,
                       [text] { QApplication::clipboard()->setText(text); });
    };
    // The picture is tested before the link, so a linked picture gets this menu, with the link
    // behind its first entry. Without SaveImage, the same click falls through to the link or plain
    // form.
    if (!click.Image.isEmpty() && commands.SaveImage) {
        menu.setObjectName(QStringLiteral("pmImage"));
        QAction *open = menu.addAction(QStringLiteral("Otwórz URL"), &menu,
                                       [f = commands.OpenURL, url = click.URL] { f(url); });
        // An unset callback counts as false here; disabling the entry keeps an empty std::function
        // from being called, which would throw.
        open->setEnabled(!click.URL.isEmpty() && commands.OpenURL);
        copy(click.URL.isEmpty() ? click.Image : click.URL);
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
                               [f = commands.NewMessageTo, url, text] { f(text, url); });
            if (commands.AddToAddressBook)
                menu.addAction(
                    QStringLiteral("Dopisz do książki adresowej"), &menu,
                    [f = commands.AddToAddressBook, url, text] {
                        TIdEMailAddressItem item;
                        // Cuts the bare address out: "mailto:X?subject=Y" loses its 7-character
                        // prefix, then everything from the first "?", leaving "X".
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
    // Actions added by pointer, like the Encoding submenu below, are not owned by `menu`; they
    // survive it and can be used again for the next click.
    for (QAction *a : commands.Tail)
        a ? (void)menu.addAction(a) : (void)menu.addSeparator();
    if (commands.Encoding)
        menu.addMenu(commands.Encoding);
}

namespace {

// The character under a viewport point: the one whose box holds it.
int characterAt(const TZvHTMLViewer &viewer, const QPoint &pos)
{
    QTextDocument *doc = viewer.document();
    // The layout counts from the top of the document, the click from the visible part: y 30 in a
    // view scrolled down by 200 is 230 here.
    const QPointF at(pos.x() + viewer.horizontalScrollBar()->value(),
                     pos.y() + viewer.verticalScrollBar()->value());
    const int hit = doc->documentLayout()->hitTest(at, Qt::ExactHit);
    if (hit < 0)
        return -1;
    QTextCursor c(doc);
    // With a character at position 5 drawn from x 100 to 110, a click at 107 hits 6, whose caret
    // stands at 110; 107 is less, so the answer is 5. cursorRect() is in viewport coordinates,
    // hence `pos` and not `at`.
    c.setPosition(hit);
    // A hit on a character's right half answers the position after it.
    return hit > 0 && pos.x() < viewer.cursorRect(c).x() ? hit - 1 : hit;
}

// The whole text of the link `href` that runs through position `at`.
QString linkTextAt(const QTextDocument &doc, int at, const QString &href)
{
    // A link with mixed formatting is stored as several fragments, so neighbours with the same
    // address are joined. Only the block holding `at` is searched.
    const QTextBlock block = doc.findBlock(at);
    QString run;
    bool holds = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().isAnchor() && f.charFormat().anchorHref() == href) {
            run += f.text();
            holds = holds || f.contains(at);
            continue;
        }
        // The run has ended. If it held `at` it is the answer; otherwise it is dropped, so an
        // earlier link to the same address in this block does not get mixed into the text.
        if (holds)
            break;
        run.clear();
    }
    return holds ? run.simplified() : QString();
}

} // namespace

TBodyClick BodyClickAt(const TZvHTMLViewer &viewer, const QPoint &pos)
{
    TBodyClick click;
    QTextDocument *doc = viewer.document();
    const int at = characterAt(viewer, pos);
    if (at >= 0) {
        QTextCursor c(doc);
        c.setPosition(at);
        // charFormat() describes the character before the cursor position, so the cursor has to
        // step over the character at `at` to report its format.
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        if (f.isImageFormat() && !f.toImageFormat().name().isEmpty())
            click.Image = doc->baseUrl().resolved(QUrl(f.toImageFormat().name())).toString();
    }
    const QString href = viewer.anchorAt(pos);
    if (!href.isEmpty()) {
        // Only addresses other than "mailto:" are resolved against the page, which makes relative
        // links absolute.
        click.URL = href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                        ? href
                        : doc->baseUrl().resolved(QUrl(href)).toString();
        click.Text = at >= 0 ? linkTextAt(*doc, at, href) : QString();
    } else {
        // cursorForPosition() takes the nearest position, so a word may be found even where no
        // character was hit exactly.
        QTextCursor word = viewer.cursorForPosition(pos);
        word.select(QTextCursor::WordUnderCursor);
        click.Text = word.selectedText();
    }
    return click;
}

// Returns a reference to one function-local static: assigning to it changes the dialog for every
// later caller until it is assigned again.
std::function<QString(QWidget *owner, const QString &proposedName)> &ChooseImageFile()
{
    static std::function<QString(QWidget *, const QString &)> choose = [](QWidget *owner,
                                                                          const QString &proposed) {
        QFileDialog dlg(owner, QStringLiteral("Zapisz obraz jako..."), QString(), QStringLiteral("*.*"));
        dlg.setObjectName(QStringLiteral("SaveImageDlg"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.selectFile(proposed);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    return choose;
}
