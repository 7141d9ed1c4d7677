/*
 * Turns mailto texts and address lists into a filled composer window, and marks a charset in an
 * encoding menu. NewMessageTo splits its text with SplitMailtoText, which reads single parameters
 * through GetMailtoParam, and passes the resulting lists to NewMessage. That function gets an
 * editor from a hook, gives it recipients, subject and copied attachments, then builds the body
 * with the signature and fonts of the settings, and loads and shows it last.
 */
#include "mail/ui/new_message.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/ui/logging.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"
#include "services/mime/msg_body.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>

QString GetMailtoParam(const QString &text, const QString &name)
{
    const qsizetype question = text.indexOf(u'?');
    if (question < 0 || name.isEmpty())
        return QString();
    for (qsizetype p = question + 1; p < text.size(); ++p) {
        // A name may start only at the first character after "?" or right after "&". For
        // "a?bcc=x&cc=y" and "cc", the inner "cc" of "bcc" follows a "b" and is passed over, so
        // the result is "y".
        if (p != question + 1 && text[p - 1] != u'&')
            continue;
        // The length test comes before the "=" is read, so a name ending exactly at the end of the
        // text never indexes past it.
        if (text.mid(p, name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
            p + name.size() >= text.size() || text[p + name.size()] != u'=')
            continue;
        const qsizetype start = p + name.size() + 1;
        const qsizetype end = text.indexOf(u'&', start);
        // The last parameter has no "&" after it; a length of -1 makes mid() take the rest of the
        // text.
        return text.mid(start, end < 0 ? -1 : end - start);
    }
    return QString();
}

TMailtoParts SplitMailtoText(const QString &rawText, const QString &subject, const QString &body)
{
    QString text = rawText;
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    // Starts as the whole text for the address plus the caller's subject and body, which is
    // already the answer for a bare address without "?".
    TMailtoParts p{text, subject, body, {}, {}};
    const qsizetype question = text.indexOf(u'?');
    if (question < 0)
        return p;
    p.Address = text.left(question);
    const QString s = GetMailtoParam(text, QStringLiteral("subject"));
    // An absent parameter and one with an empty value both come back empty, so "?subject=" keeps
    // the caller's subject too.
    if (!s.isEmpty())
        p.Subject = s;
    const QString b = GetMailtoParam(text, QStringLiteral("body"));
    if (!b.isEmpty())
        p.Body = b;
    p.CC = GetMailtoParam(text, QStringLiteral("cc"));
    p.BCC = GetMailtoParam(text, QStringLiteral("bcc"));
    return p;
}

bool IsHtmlBody(const QString &body)
{
    // The tags are looked for without their closing ">", so "<body bgcolor=red>" counts as well.
    const auto has = [&body](const char *tag) {
        return body.contains(QLatin1String(tag), Qt::CaseInsensitive);
    };
    return (has("<HTML") && has("</HTML")) || (has("<BODY") && has("</BODY"));
}

void NewMessage(TDocDM &dm, TIdEMailAddressList &to, TIdEMailAddressList *cc, TIdEMailAddressList *bcc,
                const QString &subject, const QString &body, const QString &attachments)
{
    // Calling an empty std::function throws, so an unset hook has to end the work here.
    if (!MessageOpeningHooks().CreateMessageEditor)
        return;
    std::unique_ptr<TMessageEditorSeam> editor = MessageOpeningHooks().CreateMessageEditor(dm, mmtNew, 0, 2);
    if (!editor)
        return;
    editor->AddToAddresses(to);
    if (cc)
        editor->AddCcAddresses(*cc);
    if (bcc)
        editor->AddBccAddresses(*bcc);
    editor->SetSubjectText(subject);

    // Stands in when the data module has no settings; being static, it outlives the reference
    // taken to it below.
    static TZvSettings defaults;
    const TZvSettings &s = dm.Settings ? *dm.Settings : defaults;
    TMsgBody composer;
    composer.Source = TextToLines(body);
    // Describes the text coming in; the format going out is chosen separately from MsgSendFormat,
    // so an HTML body can still end up as a plain text message.
    composer.HtmlSource = IsHtmlBody(body) ? 1 : 0;
    if (s.SignAllMsg) {
        composer.Options |= moSignature;
        DocMail(dm).LoadDefaultSignature(composer.Signature);
    }

    const QString folder = editor->WorkFolder();
    // One path per line. "\r\n" stands first in the pattern so that a Windows line end is taken as
    // one break, not two.
    const QStringList files = attachments.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &file : files) {
        // Splitting an empty text still yields one empty entry; skipping it here means no folder
        // is made when nothing is attached.
        if (file.trimmed().isEmpty())
            continue;
        QDir().mkpath(folder);
        const QString name = QFileInfo(file).fileName();
        const QString target = QDir(folder).filePath(name);
        // QFile::copy refuses to overwrite, so a file of the same name left in the work folder
        // must go first.
        QFile::remove(target);
        // A path ending in a slash has no file name. A file that cannot be copied is logged and
        // left out, and the message still opens with the others.
        if (name.isEmpty() || !QFile::copy(file, target)) {
            qCWarning(zvLogMailUi) << "could not attach" << file;
            continue;
        }
        editor->AddAttachmentFile(name, QString());
    }

    const bool html = s.MsgSendFormat != 0;
    composer.FontName = html ? s.HTMLFontName : s.PlainTextFontName;
    composer.FontSize = html ? s.HTMLFontSize : s.PlainTextFontSize;
    // ResultLines is what the editor loads, so source, signature and font must all be set before
    // this call.
    html ? composer.BuildHtml() : composer.BuildPlainText();
    editor->LoadContent(QString(), composer.ResultLines, html ? 1 : 0, QStringLiteral("iso-8859-2"));
    editor->Show();
}

void NewMessageTo(TDocDM &dm, const QString &name, const QString &text, const QString &subject,
                  const QString &body, const QString &attachments)
{
    const TMailtoParts p = SplitMailtoText(text, subject, body);
    TIdEMailAddressList to, cc, bcc;
    to.SetAddressText(p.Address);
    // With several addresses in the text there is no telling whose name it is, so the name is then
    // dropped.
    if (to.Count() == 1)
        to[0]->SetName(name);
    cc.SetAddressText(p.CC);
    bcc.SetAddressText(p.BCC);
    NewMessage(dm, to, &cc, &bcc, p.Subject, p.Body, attachments);
}

void CheckEncodingItem(QMenu *menu, const QString &charset)
{
    if (!menu)
        return;
    const QString wanted = charset.toUpper();
    const auto mark = [&wanted](QAction *a) {
        // setChecked emits toggled but not triggered, so handlers connected to triggered do not
        // run from here.
        if (a->actionGroup() && a->isCheckable())
            a->setChecked(a->text().toUpper().contains(wanted));
    };
    // Goes one level down only: items in a menu inside a sub-menu are not reached.
    for (QAction *a : menu->actions()) {
        mark(a);
        if (a->menu())
            for (QAction *sub : a->menu()->actions())
                mark(sub);
    }
}
