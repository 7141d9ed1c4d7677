#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One picture of an emoticon set and the texts it stands for, in file order.
// The first text is its hint, its alt text and the key a click looks up.
struct TEmoticon
{
    QString Picture; // file name inside the set folder
    QStringList Texts;
};

// The emoticons of one set, in the order of its "Description.txt".
class TEmoticonList
{
public:
    // One emoticon per line: comma-separated fields, each trimmed, empty ones
    // dropped, and the remaining ones stripped of their first and last
    // character (the quotes). A line without fields gives nothing. A missing
    // or unreadable file gives an empty list.
    void LoadFromFile(const QString &fileName);
    void LoadFromLines(const QStringList &lines);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TEmoticon &Item(int index) const { return FItems.at(static_cast<size_t>(index)); }
    const std::vector<TEmoticon> &Items() const { return FItems; }

    // The first emoticon whose first text is `text` (case-sensitive) and whose
    // picture exists in `setFolder`; nullptr when none.
    const TEmoticon *FindByFirstText(const QString &text, const QString &setFolder) const;

private:
    std::vector<TEmoticon> FItems;
};

// Top-left corners of the emoticon cells on a panel `width` pixels wide:
// left to right, a picture that does not fit any more opens a new row, and
// a row is as tall as the picture that opened it.
std::vector<QPoint> LayoutEmoticonCells(const std::vector<QSize> &sizes, int width = 84);

// Emoticon texts in the text runs of an HTML body (never inside a tag)
// become IMG elements of inline pictures. Texts are looked for in their
// entity-encoded form, emoticons and their texts in list order, pictures
// missing from `setFolder` skipped. `addInlinePart` takes the picture's path
// and returns the Content-ID it is sent under.
QString ReplaceEmoticonsInHtml(const QString &html, const TEmoticonList &list, const QString &setFolder,
                               const std::function<QString(const QString &picturePath)> &addInlinePart);
