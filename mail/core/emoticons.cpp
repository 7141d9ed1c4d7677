/*
 * Turns an emoticon description into picture records, places pictures on a panel and swaps
 * emoticon texts in HTML for inline images. Loading fills the list that lookup and replacement
 * read, and both take only entries whose picture is on disk at that moment. Folder and picture
 * name are joined by plain concatenation, so the folder has to end with a separator.
 */
#include "mail/core/emoticons.h"

#include "foundation/charset.h"
#include "services/mime/html_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

void TEmoticonList::LoadFromFile(const QString &fileName)
{
    // Cleared before the file is opened, so a failed load leaves nothing of the previous set.
    FItems.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Bounded: a set description is a few kilobytes.
    const QString text = zv::decodeTextFileBytes(f.read(1 << 20));
    LoadFromLines(text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))));
}

void TEmoticonList::LoadFromLines(const QStringList &lines)
{
    FItems.clear();
    for (const QString &line : lines) {
        QStringList fields;
        for (const QString &piece : line.split(u',')) {
            const QString p = piece.trimmed();
            if (!p.isEmpty())
                fields << p.mid(1, p.size() - 2);
        }
        if (fields.isEmpty())
            continue;
        TEmoticon e;
        // A line "a.gif", ":)", ":-)" gives Picture a.gif and the texts :) and :-).
        e.Picture = fields.takeFirst();
        e.Texts = fields;
        FItems.push_back(std::move(e));
    }
}

const TEmoticon *TEmoticonList::FindByFirstText(const QString &text, const QString &setFolder) const
{
    // The result points into FItems, so it holds only until the list is next loaded or cleared.
    for (const TEmoticon &e : FItems)
        if (!e.Texts.isEmpty() && e.Texts.first() == text && QFileInfo::exists(setFolder + e.Picture))
            return &e;
    return nullptr;
}

std::vector<QPoint> LayoutEmoticonCells(const std::vector<QSize> &sizes, int width)
{
    std::vector<QPoint> cells;
    int x = 0, y = 0;
    for (const QSize &s : sizes) {
        // With width 84 and 20 by 20 pictures the fourth ends at 80; the fifth would end at 100
        // and goes to (0, 20).
        if (x + s.width() > width) {
            y += s.height();
            x = 0;
        }
        cells.emplace_back(x, y);
        x += s.width();
    }
    return cells;
}

namespace {

struct Replacer
{
    const TEmoticonList &List;
    const QString &Folder;
    const std::function<QString(const QString &)> &AddPart;

    // Splits the text at the first hit of the earliest listed emoticon and recurses into both
    // sides. An encoded text is never empty here, so the sides get shorter and the recursion ends;
    // the IMG element itself is not searched again.
    QString run(const QString &text) const
    {
        for (const TEmoticon &e : List.Items()) {
            const QString path = Folder + e.Picture;
            if (e.Texts.isEmpty() || !QFileInfo::exists(path))
                continue;
            for (const QString &t : e.Texts) {
                const QString encoded = EncodeHtmlEntities(t);
                if (encoded.isEmpty())
                    continue;
                const qsizetype at = text.indexOf(encoded);
                if (at < 0)
                    continue;
                // Left side, this picture, right side: AddPart is called in the order the pictures
                // appear in the body.
                const QString left = run(text.left(at));
                const QString id = AddPart(path);
                const QString right = run(text.mid(at + encoded.size()));
                return left + QStringLiteral("<IMG src=\"cid:") + id + QStringLiteral("\" alt=\"") + encoded +
                       QStringLiteral("\" align=absMiddle>") + right;
            }
        }
        return text;
    }
};

} // namespace

QString ReplaceEmoticonsInHtml(const QString &html, const TEmoticonList &list, const QString &setFolder,
                               const std::function<QString(const QString &)> &addInlinePart)
{
    const Replacer r{list, setFolder, addInlinePart};
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype tag = html.indexOf(u'<', i);
        const qsizetype runEnd = tag < 0 ? html.size() : tag;
        out += r.run(html.mid(i, runEnd - i));
        if (tag < 0)
            break;
        const qsizetype close = html.indexOf(u'>', tag);
        // A '<' that is never closed takes the rest of the body with it, copied unchanged.
        const qsizetype tagEnd = close < 0 ? html.size() : close + 1;
        out += html.mid(tag, tagEnd - tag);
        i = tagEnd;
    }
    return out;
}
