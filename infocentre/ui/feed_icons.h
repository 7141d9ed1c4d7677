#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// The small pictures of the news channels, 16 by 16: icon 0 for groups,
// icon 1 the default, then one per key of the section "FavIcon" of the
// program's "favicon.ini" (key = first word of a channel name), in key order.
// The pictures lie in the feed-icon folder; once read they are kept there in
// two strips (pictures and masks), which are read instead from then on.
class TFeedIcons
{
public:
    static constexpr int IconSize = 16;
    static inline const QString StripFileName = QStringLiteral("favicon_bmp.dat");
    static inline const QString MaskFileName = QStringLiteral("favicon_mask.dat");

    // Folders with their trailing '/'. Icons 0 and 1 missing from the icon
    // folder are the program's own ("FavIcons/" of the program folder).
    TFeedIcons(const QString &programFolder, const QString &iconFolder);

    void LoadFavIcons();
    int Count() const { return int(FIcons.size()); }
    QImage Image(int index) const { return FIcons.value(index); }
    QIcon Icon(int index) const;
    // The key's letters and digits (ASCII) and ".ico"; empty when it has none.
    static QString FavIconFileName(const QString &key);
    // The icon of a channel: its first word's key (any case), else 1.
    int FavIconIndex(const QString &channelName) const;
    const QStringList &Keys() const { return FFavIconKeys; }
    QString IconFolder() const { return FIconFolder; }

    // A picture file (BMP, GIF, PNG or ICO, of a site icon's size) as an
    // icon; a null image when it is no usable picture.
    static QImage ReadIconFile(const QString &fileName);
    static QImage ReadIconData(const QByteArray &bytes);

private:
    void LoadFavIconStrips();
    void BuildFavIcons();
    void AddFavIcon(const QString &fileName);
    void SaveFavIconStrips() const;
    QString IconFile(const QString &name) const;

    QString FProgramFolder, FIconFolder;
    QStringList FFavIconKeys;
    QList<QImage> FIcons;
};
