/*
 * Turns the page shown by TZvIEViewer into an editor. Queries and most commands build a short
 * script with quoted arguments, run it through RunScript and convert the value that comes back, so
 * the page itself holds the text, the selection and the undo history. Commands end by calling the
 * owner's OnCommandStateChange, which can then ask for the new state. Loading a document through
 * SetHtml or LoadFromFile clears that handler, so the owner must attach it again. Addresses in the
 * HTML are converted by ToPageUrls on the way into the page and by FromPageUrls on the way out.
 */
#include "services/html/html_edit.h"

#include "foundation/file_utils.h"
#include "foundation/zv_types.h"
#include "platform/ui/user_interface.h"
#include "services/html/logging.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <QThread>

namespace {

// QSaveFile writes beside the target and replaces it at commit, so a failure at any of the three
// steps gives false and leaves an earlier file as it was.
bool writeText(const QString &fileName, const QString &text)
{
    QSaveFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit();
}

} // namespace

// The temporary name is made once and each SetHtml writes to it again. Its folder is allowed at
// once, before any document is loaded.
TZvHTMLEdit::TZvHTMLEdit(QWidget *parent) : TZvIEViewer(parent), FTempFile(MakeTempFileName())
{
    AddAllowedFolder(QFileInfo(FTempFile).absolutePath());
}

// Removes the editor's own file only. The pictures listed in FTempImages are left to
// DeleteTempImages, which the owner calls.
TZvHTMLEdit::~TZvHTMLEdit()
{
    if (!FTempFile.isEmpty())
        QFile::remove(FTempFile);
}

void TZvHTMLEdit::DocumentLoaded(bool ok)
{
    // New blocks start as DIV elements.
    if (ok)
        View().RunScript(QStringLiteral("document.execCommand('defaultParagraphSeparator', false, 'div')"),
                         nullptr);
}

// Walks the text from its HEAD and copies each block whole, marks included. The search runs on an
// upper-case copy so that tags match in any case, while the result is cut from the original text.
// A document without a BODY tag, or without a HEAD before it, gives an empty string.
QString TZvHTMLEdit::ExtractHeadStyles(const QString &html)
{
    const QString u = html.toUpper();
    const qsizetype body = u.indexOf(QLatin1String("<BODY"));
    if (body < 0)
        return QString();
    qsizetype pos = u.left(body).indexOf(QLatin1String("<HEAD"));
    if (pos < 0)
        return QString();
    QString result;
    while (true) {
        const qsizetype style = u.indexOf(QLatin1String("<STYLE"), pos);
        const qsizetype comment = u.indexOf(QLatin1String("<!--"), pos);
        if (style < 0 && comment < 0)
            break;
        // The nearer block is taken first: with a STYLE at 40 and a comment at 25 the comment
        // wins. A STYLE that lies inside that comment is copied as part of it, since the next
        // search starts behind the comment's end.
        const bool isStyle = style >= 0 && (comment < 0 || style < comment);
        const qsizetype start = isStyle ? style : comment;
        const QLatin1String endMark = isStyle ? QLatin1String("</STYLE>") : QLatin1String("-->");
        const qsizetype end = u.indexOf(endMark, start);
        if (end < 0)
            break;
        // The position moves past the end mark, so the mark is copied too and no block is taken
        // twice: a "-->" found at 50 puts it at 53.
        pos = end + endMark.size();
        result += html.mid(start, pos - start);
    }
    return result;
}

void TZvHTMLEdit::SetHtml(const QString &html)
{
    const QString styles = ExtractHeadStyles(html);
    // Filled only while empty, so a document set later does not replace the styles already kept.
    if (FHeadStyles.isEmpty() && !styles.isEmpty())
        FHeadStyles = styles;
    QString text = html;
    RemoveHtmlTag(QStringLiteral("META http-equiv=X-UA-Compatible"), text);
    // The second try comes after a wait that blocks the calling thread. When it fails too, the
    // exception leaves before the handler is cleared and the page is loaded, so the document shown
    // until then stays.
    if (!writeText(FTempFile, text)) {
        QThread::msleep(100);
        if (!writeText(FTempFile, text))
            throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1").arg(FTempFile));
    }
    // The owner attaches its handler again when the document is complete.
    OnCommandStateChange = nullptr;
    LoadFromString(text);
}

// The handler is dropped before the load starts, as in SetHtml, so it is not called for a document
// still being built.
void TZvHTMLEdit::LoadFromFile(const QString &fileName)
{
    OnCommandStateChange = nullptr;
    TZvIEViewer::LoadFromFile(fileName);
}

QString TZvHTMLEdit::GetHtml()
{
    // A page without a body yet gives an empty text and not a script error.
    QString html = zv::browser::FromPageUrls(
        RunScript(QStringLiteral("document.body ? document.body.outerHTML : ''")).toString(), Policy());
    // The body's outer HTML has no HEAD, so the kept blocks are put back here; the check prevents
    // a second copy when the text already has some.
    if (!FHeadStyles.isEmpty() && ExtractHeadStyles(html).isEmpty())
        html = InsertIntoHtmlHead(html, FHeadStyles);
    return html;
}

// Takes the inner HTML, so the file gets neither the BODY tag nor the kept HEAD styles, unlike the
// text from GetHtml.
bool TZvHTMLEdit::SaveToFile(const QString &fileName)
{
    const QString html = zv::browser::FromPageUrls(
        RunScript(QStringLiteral("document.body ? document.body.innerHTML : ''")).toString(), Policy());
    const bool ok = writeText(fileName, html);
    if (!ok)
        qCWarning(zvLogHtml) << "cannot save the document to" << fileName;
    return ok;
}

bool TZvHTMLEdit::execCommand(const QString &command, const QString &value)
{
    // Both texts go in through one arg() call, because chained calls would take a "%1" inside the
    // first text for a place of their own. A null value becomes the script's null, while an empty
    // but not null one is passed as a string.
    const bool ok =
        RunScript(QStringLiteral("document.execCommand(%1, false, %2)")
                      .arg(zv::browser::jsString(command),
                           value.isNull() ? QStringLiteral("null") : zv::browser::jsString(value)))
            .toBool();
    // Announced even when the command was refused; the return value alone tells the caller about
    // that.
    commandStateChanged();
    return ok;
}

bool TZvHTMLEdit::queryState(const QString &command)
{
    return RunScript(QStringLiteral("document.queryCommandState(%1)").arg(zv::browser::jsString(command)))
        .toBool();
}

QVariant TZvHTMLEdit::queryValue(const QString &command)
{
    return RunScript(QStringLiteral("document.queryCommandValue(%1)").arg(zv::browser::jsString(command)));
}

void TZvHTMLEdit::commandStateChanged()
{
    // The handler is empty between a load and the owner's attaching it again, and calling an empty
    // std::function throws.
    if (OnCommandStateChange)
        OnCommandStateChange(*this);
}

QString TZvHTMLEdit::GetFontName()
{
    // Quotes go only as a matching pair, and the length check keeps a lone quote from counting as
    // both. A quoted Times New Roman has 17 characters and mid(1, 15) leaves the bare name.
    QString name = queryValue(QStringLiteral("FontName")).toString();
    // The engine quotes names with blanks.
    if (name.size() >= 2 && (name.startsWith(u'"') || name.startsWith(u'\'')) && name.endsWith(name.at(0)))
        name = name.mid(1, name.size() - 2);
    return name;
}

// An answer that is not a number, such as an empty one, reads as 0.
int TZvHTMLEdit::GetFontSize() { return queryValue(QStringLiteral("FontSize")).toString().toInt(); }

bool TZvHTMLEdit::GetBold() { return queryState(QStringLiteral("Bold")); }

bool TZvHTMLEdit::GetItalic() { return queryState(QStringLiteral("Italic")); }

bool TZvHTMLEdit::GetUnderline() { return queryState(QStringLiteral("Underline")); }

// The codes are the places in the command table of SetAlignment, so both must change together.
// Left is the answer when none of the three others is set.
int TZvHTMLEdit::GetAlignment()
{
    if (queryState(QStringLiteral("JustifyFull")))
        return 3;
    if (queryState(QStringLiteral("JustifyRight")))
        return 1;
    if (queryState(QStringLiteral("JustifyCenter")))
        return 2;
    return 0;
}

TZvColor TZvHTMLEdit::GetFontColor()
{
    const QVariant v = queryValue(QStringLiteral("ForeColor"));
    QString text = v.toString().trimmed();
    if (text.isEmpty())
        return 0;
    // The engine answers "rgb(r, g, b)".
    if (text.startsWith(QLatin1String("rgb"), Qt::CaseInsensitive)) {
        // Red goes into the lowest byte: "rgb(255, 128, 0)" gives 255 + 128 * 256 = 33023. A
        // fourth part, the alpha of "rgba", is ignored.
        const QStringList parts =
            text.mid(text.indexOf(u'(') + 1).remove(u')').split(u',', Qt::SkipEmptyParts);
        if (parts.size() >= 3)
            return parts[0].trimmed().toInt() | (parts[1].trimmed().toInt() << 8) |
                   (parts[2].trimmed().toInt() << 16);
        return 0;
    }
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number;
    // Text in another form is left to HtmlColorToColor. Its exception is caught, so an unreadable
    // colour reads as 0, black, like an empty answer.
    try {
        return HtmlColorToColor(text);
    } catch (const EZarvoError &e) {
        qCDebug(zvLogHtml) << "unreadable text colour" << text << e.text();
        return 0;
    }
}

bool TZvHTMLEdit::GetOrderedList() { return queryState(QStringLiteral("InsertOrderedList")); }

bool TZvHTMLEdit::GetUnorderedList() { return queryState(QStringLiteral("InsertUnorderedList")); }

// A selection in a read-only document can be copied but not cut, so the body must be editable as
// well. Without a selection the script is not run.
bool TZvHTMLEdit::CanCut()
{
    return View().HasSelection() &&
           RunScript(QStringLiteral("document.body && document.body.isContentEditable")).toBool();
}

bool TZvHTMLEdit::CanCopy() { return View().HasSelection(); }

bool TZvHTMLEdit::CanPaste()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    return mime && (mime->hasImage() || mime->hasText() || mime->hasHtml());
}

bool TZvHTMLEdit::CanUndo()
{
    return RunScript(QStringLiteral("document.queryCommandEnabled('undo')")).toBool();
}

bool TZvHTMLEdit::CanRedo()
{
    return RunScript(QStringLiteral("document.queryCommandEnabled('redo')")).toBool();
}

void TZvHTMLEdit::SetEditable(bool editable)
{
    // The flag sits on the body element, so a newly loaded document does not inherit it and needs
    // its own call. A script that finds no body changes nothing.
    PostScript(QStringLiteral("if (document.body) document.body.contentEditable = %1;")
                   .arg(editable ? QStringLiteral("'true'") : QStringLiteral("'false'")));
}

void TZvHTMLEdit::SetFontName(const QString &name) { execCommand(QStringLiteral("FontName"), name); }

void TZvHTMLEdit::SetFontSize(int size) { execCommand(QStringLiteral("FontSize"), QString::number(size)); }

// The engine's Bold, Italic and Underline toggle; the flag says which state
// is wanted.
void TZvHTMLEdit::SetBold(bool on)
{
    if (GetBold() != on)
        execCommand(QStringLiteral("Bold"));
}

void TZvHTMLEdit::SetItalic(bool on)
{
    if (GetItalic() != on)
        execCommand(QStringLiteral("Italic"));
}

void TZvHTMLEdit::SetUnderline(bool on)
{
    if (GetUnderline() != on)
        execCommand(QStringLiteral("Underline"));
}

void TZvHTMLEdit::SetAlignment(int code)
{
    // Indexed by the code: 2 sends JustifyCenter. The range check below keeps other codes from
    // reading outside the table.
    static const char *commands[] = {"JustifyLeft", "JustifyRight", "JustifyCenter", "JustifyFull"};
    if (code < 0 || code > 3)
        return;
    // With no caret in editable text (a read-only document, or the editor
    // never clicked into) there is nothing to align: the tool bar's button
    // does nothing rather than report an error.
    if (!RunScript(QStringLiteral("(function() { const s = window.getSelection();"
                                  " if (!s || !s.rangeCount) return false;"
                                  " let n = s.anchorNode;"
                                  " if (n && n.nodeType !== 1) n = n.parentElement;"
                                  " return !!(n && n.isContentEditable); })()"))
             .toBool())
        return;
    // The caret is known to be in editable text here, so a refusal is a real failure and is
    // raised.
    if (!execCommand(QLatin1String(commands[code])))
        throw EZarvoError(QStringLiteral("Nie można wyrównać tekstu"));
}

void TZvHTMLEdit::SetFontColor(TZvColor color)
{
    execCommand(QStringLiteral("ForeColor"), ColorToHtmlColor(color));
}

void TZvHTMLEdit::InsertOrderedList() { execCommand(QStringLiteral("InsertOrderedList")); }

void TZvHTMLEdit::InsertUnorderedList() { execCommand(QStringLiteral("InsertUnorderedList")); }

void TZvHTMLEdit::Cut()
{
    // The engine's own action does the clipboard work and reports no result. It bypasses
    // execCommand, so the state change is announced by hand.
    View().Trigger(zv::browser::PageAction::Cut);
    commandStateChanged();
}

void TZvHTMLEdit::Copy() { View().Trigger(zv::browser::PageAction::Copy); }

void TZvHTMLEdit::Paste()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    // A picture wins over text when the clipboard offers both. It goes in as a file, and
    // execCommand inside InsertImage announces the change.
    if (mime && mime->hasImage()) {
        InsertImage(QString(), true);
        return;
    }
    View().Trigger(zv::browser::PageAction::Paste);
    commandStateChanged();
}

void TZvHTMLEdit::Undo() { execCommand(QStringLiteral("Undo")); }

void TZvHTMLEdit::Redo() { execCommand(QStringLiteral("Redo")); }

void TZvHTMLEdit::Outdent() { execCommand(QStringLiteral("Outdent")); }

void TZvHTMLEdit::Indent() { execCommand(QStringLiteral("Indent")); }

void TZvHTMLEdit::InsertHorizontalRule() { execCommand(QStringLiteral("InsertHorizontalRule")); }

// An address passed in is used as it stands, while one typed by the user is trimmed. Cancelling or
// leaving only blanks creates no link.
void TZvHTMLEdit::CreateLink(const QString &url)
{
    QString target = url;
    if (target.isEmpty()) {
        const auto asked = zv::ui::userInterface().askText(
            QStringLiteral("Adres URL:"), QStringLiteral("Hiperłącze"), QStringLiteral("http://"), false);
        if (!asked || asked->trimmed().isEmpty())
            return;
        target = asked->trimmed();
    }
    execCommand(QStringLiteral("CreateLink"), target);
}

void TZvHTMLEdit::InsertImage(const QString &fileName, bool fromClipboard)
{
    const QString temp = MakeTempFileName();
    // Listed before anything is written, so DeleteTempImages also finds what a failed save or copy
    // left behind.
    FTempImages << temp;
    AddAllowedFolder(QFileInfo(temp).absolutePath());
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    // Without a picture on the clipboard the call falls through to the file name, and with an
    // empty name to the dialog.
    if (fromClipboard && mime && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.save(temp, "PNG")) {
            qCWarning(zvLogHtml) << "cannot save the clipboard picture to" << temp;
            return;
        }
    } else if (!fileName.isEmpty()) {
        // QFile::copy does not overwrite, so a file already under the temporary name has to go
        // first.
        QFile::remove(temp);
        if (!QFile::copy(fileName, temp)) {
            qCWarning(zvLogHtml) << "cannot copy the picture" << fileName << "to" << temp;
            return;
        }
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Wstaw obraz"), QString(),
            QStringLiteral("Obrazy (*.png *.jpg *.jpeg *.gif *.bmp *.ico);;Wszystkie pliki (*)"));
        if (chosen.isEmpty())
            return;
        QFile::remove(temp);
        if (!QFile::copy(chosen, temp))
            return;
    }
    // The page refers to the copy by its address, so the copy must stay until the document no
    // longer needs it.
    execCommand(QStringLiteral("InsertImage"),
                zv::browser::ToPageUrls(QStringLiteral("file://") + temp, Policy()));
}

// Names without a file, as after a cancelled choice, are skipped. The list is emptied even when a
// file could not be deleted, so that one is not tried again.
void TZvHTMLEdit::DeleteTempImages()
{
    for (const QString &file : std::as_const(FTempImages))
        if (QFile::exists(file) && !QFile::remove(file))
            qCDebug(zvLogHtml) << "cannot delete the temporary picture" << file;
    FTempImages.clear();
}

void TZvHTMLEdit::PasteHtml(const QString &html)
{
    // The HTML goes in as the command's argument and the clipboard is not touched.
    execCommand(QStringLiteral("InsertHTML"), zv::browser::ToPageUrls(html, Policy()));
}
