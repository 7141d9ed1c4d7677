/*
 * Gives tool bar buttons their pictures. An action's object name is looked up in a fixed table
 * that yields the name of a picture in the icon theme; if that gives nothing, a text of one or two
 * characters is drawn as the picture instead. Whether the theme has a picture is decided when the
 * action is visited, so the theme should be set up before the tool bars are gone through. Actions
 * that already have an icon are left alone.
 */
#include "platform/ui/widgets/tool_bar_pictures.h"

#include <QAction>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QWidget>

namespace zv::ui {

namespace {

// Object name of the command -> picture of the theme.
const QHash<QString, QString> &pictureNames()
{
    // Built once, at the first call, and shared from then on. The keys must match the object names
    // exactly, capitals included: a renamed action silently loses its entry and falls back to a
    // drawn face or to no picture. Several commands may share one picture, as DeleteMsg and
    // DelNote both use edit-delete.
    static const QHash<QString, QString> table = {
        // Message window
        {QStringLiteral("ReplyMsg"), QStringLiteral("mail-reply-sender")},
        {QStringLiteral("ReplyMsgAll"), QStringLiteral("mail-reply-all")},
        {QStringLiteral("ForwardMsg"), QStringLiteral("mail-forward")},
        {QStringLiteral("SaveMsg"), QStringLiteral("document-save")},
        {QStringLiteral("Print"), QStringLiteral("document-print")},
        {QStringLiteral("CopyText"), QStringLiteral("edit-copy")},
        {QStringLiteral("PreviousMsg"), QStringLiteral("go-previous")},
        {QStringLiteral("NextMsg"), QStringLiteral("go-next")},
        {QStringLiteral("DeleteMsg"), QStringLiteral("edit-delete")},
        {QStringLiteral("SpamSwitch"), QStringLiteral("mail-mark-junk")},
        {QStringLiteral("DecodePGP"), QStringLiteral("system-lock-screen")},
        // Composer and SMS editor
        {QStringLiteral("SendNow"), QStringLiteral("mail-send-receive")},
        {QStringLiteral("SendLater"), QStringLiteral("appointment-new")},
        {QStringLiteral("Save"), QStringLiteral("document-save")},
        {QStringLiteral("InsertAttachments"), QStringLiteral("mail-attachment")},
        {QStringLiteral("InsertSignature"), QStringLiteral("accessories-text-editor")},
        {QStringLiteral("ContentHTML"), QStringLiteral("internet-web-browser")},
        {QStringLiteral("ChangePriority"), QStringLiteral("important")},
        {QStringLiteral("SpellCheck"), QStringLiteral("edit-find-replace")},
        {QStringLiteral("EncryptPGP"), QStringLiteral("system-lock-screen")},
        {QStringLiteral("SignPGP"), QStringLiteral("emblem-readonly")},
        {QStringLiteral("Stationery"), QStringLiteral("x-office-document")},
        {QStringLiteral("Emoticons"), QStringLiteral("face-smile")},
        {QStringLiteral("FontBold"), QStringLiteral("format-text-bold")},
        {QStringLiteral("FontItalic"), QStringLiteral("format-text-italic")},
        {QStringLiteral("FontUnderline"), QStringLiteral("format-text-underline")},
        {QStringLiteral("LeftJustify"), QStringLiteral("format-justify-left")},
        {QStringLiteral("Center"), QStringLiteral("format-justify-center")},
        {QStringLiteral("RightJustify"), QStringLiteral("format-justify-right")},
        {QStringLiteral("Justify"), QStringLiteral("format-justify-fill")},
        {QStringLiteral("DecreaseIndent"), QStringLiteral("format-indent-less")},
        {QStringLiteral("IncreaseIndent"), QStringLiteral("format-indent-more")},
        {QStringLiteral("InsertImage"), QStringLiteral("image-x-generic")},
        {QStringLiteral("InsertHyperLink"), QStringLiteral("internet-web-browser")},
        {QStringLiteral("RemoveFormatting"), QStringLiteral("edit-clear")},
        {QStringLiteral("EditCut"), QStringLiteral("edit-cut")},
        {QStringLiteral("EditCopy"), QStringLiteral("edit-copy")},
        {QStringLiteral("EditPaste"), QStringLiteral("edit-paste")},
        {QStringLiteral("RecipientsFromFile"), QStringLiteral("document-open")},
        {QStringLiteral("ClearRecipients"), QStringLiteral("edit-clear")},
        // The sections' buttons on the main tool bar that the skin's lists
        // leave without a picture
        {QStringLiteral("NewAddress"), QStringLiteral("contact-new")},
        {QStringLiteral("DelAddress"), QStringLiteral("edit-delete")},
        {QStringLiteral("DialDefault"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("SMSDefault"), QStringLiteral("internet-group-chat")},
        {QStringLiteral("MailDefault"), QStringLiteral("mail-message-new")},
        {QStringLiteral("NewGroup"), QStringLiteral("system-users")},
        {QStringLiteral("DelGroup"), QStringLiteral("edit-delete")},
        {QStringLiteral("NewSMS"), QStringLiteral("internet-group-chat")},
        {QStringLiteral("DelSMS"), QStringLiteral("edit-delete")},
        {QStringLiteral("SendQueue"), QStringLiteral("mail-send-receive")},
        {QStringLiteral("NewNote"), QStringLiteral("accessories-text-editor")},
        {QStringLiteral("DelNote"), QStringLiteral("edit-delete")},
        {QStringLiteral("NewPassword"), QStringLiteral("system-lock-screen")},
        {QStringLiteral("DelPassword"), QStringLiteral("edit-delete")},
        {QStringLiteral("NewTask"), QStringLiteral("x-office-document")},
        {QStringLiteral("DelTask"), QStringLiteral("edit-delete")},
        {QStringLiteral("NewAnnivers"), QStringLiteral("emblem-favorite")},
        {QStringLiteral("ShowDayView"), QStringLiteral("office-calendar")},
        {QStringLiteral("ShowWorkWeek"), QStringLiteral("office-calendar")},
        {QStringLiteral("ShowWeekView"), QStringLiteral("office-calendar")},
        {QStringLiteral("ShowMonthView"), QStringLiteral("office-calendar")},
        // Print preview
        {QStringLiteral("PrintBtn"), QStringLiteral("document-print")},
        {QStringLiteral("WholePageBtn"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("PageWidthBtn"), QStringLiteral("document-print-preview")},
        {QStringLiteral("FirstPageBtn"), QStringLiteral("go-first")},
        {QStringLiteral("PriorPageBtn"), QStringLiteral("go-previous")},
        {QStringLiteral("NextPageBtn"), QStringLiteral("go-next")},
        {QStringLiteral("LastPageBtn"), QStringLiteral("go-last")},
        {QStringLiteral("CloseBtn"), QStringLiteral("system-log-out")},
    };
    return table;
}

// A short face drawn in the action's font, for commands the theme has no
// picture of.
QIcon drawnFace(const QAction &action)
{
    // Unless it was set separately, Qt derives the icon text from the action's text, without the
    // mnemonic mark and trailing dots.
    const QString face = action.iconText();
    // Longer texts would not fit the square: "B" is drawn, while "Bold" gives a null icon. The
    // size counts UTF-16 units, so a character outside the basic plane takes up both places.
    if (face.isEmpty() || face.size() > 2)
        return QIcon();
    QPixmap pixmap(22, 22);
    // A new pixmap has undefined contents; clearing it to transparent also lets the button's
    // background show through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Starting from the action's own font keeps its bold, italic or underlined look in the face.
    // Only the size is replaced, in pixels, so that it suits the 22 pixel square whatever the
    // screen's resolution.
    QFont font = action.font();
    font.setPixelSize(15);
    painter.setFont(font);
    // The ink is a fixed dark grey and does not follow the palette.
    painter.setPen(QColor(0x2e, 0x34, 0x36));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, face);
    return QIcon(pixmap);
}

} // namespace

void UseProgramIconTheme(const QString &programFolder)
{
    // This replaces the whole list of theme folders instead of adding to it. For a program in
    // /opt/app the pictures are looked for in /opt/app/Icons/Tango.
    QIcon::setThemeSearchPaths({QDir(programFolder).filePath(QStringLiteral("Icons"))});
    QIcon::setThemeName(QStringLiteral("Tango"));
}

// Returns a null icon both for a name that is not in the table and for a picture the theme lacks,
// so callers need only one check. PrintBtn, for example, gives the theme's document-print.
QIcon ToolBarPicture(const QString &actionName)
{
    // Both calls return the same static table, so the iterator and the end it is compared with
    // belong together.
    const auto name = pictureNames().constFind(actionName);
    return name == pictureNames().constEnd() ? QIcon() : QIcon::fromTheme(*name);
}

void GiveToolBarPicture(QAction &action)
{
    // An icon set earlier wins over the table. This also makes a second call harmless: an action
    // that got its picture the first time is skipped.
    if (!action.icon().isNull() || action.isSeparator())
        return;
    // The theme is asked first, and the drawn face is only the fallback.
    QIcon picture = ToolBarPicture(action.objectName());
    if (picture.isNull())
        picture = drawnFace(action);
    // If neither source has a picture, the action is not touched.
    if (!picture.isNull())
        action.setIcon(picture);
}

// The search covers tool bars at any depth below the window. An action placed on two bars gets its
// picture at the first and is passed over at the second. Actions added later need another call.
void GiveToolBarPictures(QWidget &window)
{
    for (QToolBar *bar : window.findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
            GiveToolBarPicture(*a);
}

} // namespace zv::ui
