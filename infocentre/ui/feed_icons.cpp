/*
 * Keeps one list of 16 by 16 pictures, addressed by number, and fills it from picture files or
 * from a cache of two strips. LoadFavIcons reads the keys first, then cuts the strips into icons
 * or decodes each file and writes the strips for the next start. Whichever way is taken, key k has
 * its icon at k + 2, and channel names are turned into icon numbers on that basis. Pictures that
 * cannot be read become the default or a blank, so the numbering has no gaps.
 */
#include "infocentre/ui/feed_icons.h"

#include "foundation/ini_file.h"
#include "foundation/text_utils.h"
#include "infocentre/logging.h"
#include "services/mime/html_helpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("FavIcon");
// A site icon is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 256 * 1024;
constexpr int kMaxEdge = 256;

// The 32-bit format is needed by the pixel loops, which read scan lines as QRgb. Proportions are
// not kept: a 32 by 16 picture is squeezed to 16 by 16.
QImage Fitted(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(TFeedIcons::IconSize, TFeedIcons::IconSize))
        image = image.scaled(TFeedIcons::IconSize, TFeedIcons::IconSize, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

QImage Blank()
{
    QImage image(TFeedIcons::IconSize, TFeedIcons::IconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The picture of the reader, refused when it claims to be larger than a
// site icon can be.
QImage ReadBounded(QImageReader &reader)
{
    // The limit is in megabytes and bounds what the decoder may allocate. The size is asked for
    // before decoding, so a picture of unknown or excessive size is refused without its pixels
    // being read.
    reader.setAllocationLimit(8);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxEdge || size.height() > kMaxEdge)
        return {};
    return reader.read();
}

// The frame nearest to 16 by 16 of an icon file.
QImage ReadIco(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "ico");
    QImage best;
    // At most 32 frames are looked at. A count of zero or less skips the loop and gives a null
    // image.
    const int count = std::min(reader.imageCount(), 32);
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage frame = ReadBounded(reader);
        if (frame.isNull())
            continue;
        const auto distance = [](const QImage &image) {
            // Nearness is judged by width alone, and the first of two equally near frames wins:
            // widths 32, 16 and 48 are 16, 0 and 32 away, so the second is taken.
            return std::abs(image.width() - TFeedIcons::IconSize);
        };
        if (best.isNull() || distance(frame) < distance(best))
            best = frame;
    }
    return best;
}

QImage ReadFormat(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    return ReadBounded(reader);
}

// A GIF's first frame with the colour of its top-left pixel see-through.
QImage ReadGif(const QByteArray &bytes)
{
    QImage image = ReadFormat(bytes, "gif");
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The mask leaves alpha out of the comparison. Clearing is done at the original size because
    // smooth scaling would blend this colour into its neighbours and the exact match would then
    // miss them.
    const QRgb clear = image.pixel(0, 0) & RGB_MASK;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == clear)
                line[x] = 0;
    }
    return image;
}

// The strip's column `index` as an image; blank past the strip's end.
QImage Column(const QImage &strip, int index)
{
    // Column 3 needs a strip at least (3 + 1) * 16 = 64 pixels wide; one of 48 gives a blank.
    if ((index + 1) * TFeedIcons::IconSize > strip.width() || strip.height() < TFeedIcons::IconSize)
        return Blank();
    return strip.copy(index * TFeedIcons::IconSize, 0, TFeedIcons::IconSize, TFeedIcons::IconSize);
}

bool SaveStrip(const QImage &strip, const QString &fileName)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves the former file as it
    // was.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && strip.save(&file, "BMP") && file.commit())
        return true;
    qCWarning(zvLogInfocentre) << "the feed icon cache cannot be written to" << fileName
                               << file.errorString();
    return false;
}

} // namespace

TFeedIcons::TFeedIcons(const QString &programFolder, const QString &iconFolder)
    : FProgramFolder(programFolder), FIconFolder(iconFolder)
{}

QIcon TFeedIcons::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return QIcon(QPixmap::fromImage(FIcons[index]));
}

QString TFeedIcons::FavIconFileName(const QString &key)
{
    // Other characters are dropped, not replaced: "Łódź" gives "d.ico", and "a-b" and "ab" share
    // "ab.ico".
    QString name;
    for (const QChar c : key)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            name += c;
    return name.isEmpty() ? QString() : name + QStringLiteral(".ico");
}

// The first matching key decides. Key 0 leads to icon 2, as 0 and 1 are taken; a number beyond the
// loaded icons falls back to 1.
int TFeedIcons::FavIconIndex(const QString &channelName) const
{
    const QString word = FirstWord(channelName);
    for (int k = 0; k < FFavIconKeys.size(); ++k)
        if (FFavIconKeys[k].compare(word, Qt::CaseInsensitive) == 0)
            return k + 2 < Count() ? k + 2 : 1;
    return 1;
}

QString TFeedIcons::IconFile(const QString &name) const
{
    if (name.isEmpty())
        return {};
    const QString own = FIconFolder + name;
    // Just the two fixed icons have a fallback. For other names the path is returned even if no
    // such file exists, and reading it then gives a null image.
    if (QFileInfo::exists(own) || (name != QLatin1String("0.ico") && name != QLatin1String("1.ico")))
        return own;
    return FProgramFolder + QStringLiteral("FavIcons/") + name;
}

void TFeedIcons::LoadFavIcons()
{
    const TZvIniFile ini(FProgramFolder + QStringLiteral("favicon.ini"));
    // The keys must be known before either branch, as both derive the number and order of icons
    // from them.
    FFavIconKeys = ini.Keys(kSection);
    if (QFileInfo::exists(FIconFolder + StripFileName) && QFileInfo::exists(FIconFolder + MaskFileName))
        LoadFavIconStrips();
    else
        BuildFavIcons();
}

// Keys added to "favicon.ini" after the strips were made come out blank
// until a picture of theirs arrives.
void TFeedIcons::LoadFavIconStrips()
{
    const QImage pictures(FIconFolder + StripFileName, "BMP");
    const QImage masks(FIconFolder + MaskFileName, "BMP");
    if (pictures.isNull() || masks.isNull() || pictures.size() != masks.size()) {
        qCWarning(zvLogInfocentre) << "the feed icon cache is unreadable; it is made again";
        BuildFavIcons();
        return;
    }
    FIcons.clear();
    // The keys, not the strip's width, set the count: three keys make five icons. Columns carry no
    // names and are matched to keys by position alone.
    for (int i = 0; i < FFavIconKeys.size() + 2; ++i) {
        QImage icon = Column(pictures, i).convertToFormat(QImage::Format_ARGB32);
        const QImage mask = Column(masks, i).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < IconSize; ++y) {
            auto *line = reinterpret_cast<QRgb *>(icon.scanLine(y));
            const auto *alpha = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            // The mask has equal red, green and blue, so qGray returns the stored alpha unchanged:
            // 128 stays 128. A missing column is black here and thus fully transparent.
            for (int x = 0; x < IconSize; ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qGray(alpha[x]));
        }
        FIcons << icon;
    }
}

void TFeedIcons::BuildFavIcons()
{
    FIcons.clear();
    // Icon 1 has to be in the list before the keys are handled, because AddFavIcon copies it for
    // keys without a picture.
    AddFavIcon(IconFile(QStringLiteral("0.ico")));
    AddFavIcon(IconFile(QStringLiteral("1.ico")));
    for (const QString &key : std::as_const(FFavIconKeys))
        AddFavIcon(IconFile(FavIconFileName(key)));
    SaveFavIconStrips();
}

void TFeedIcons::AddFavIcon(const QString &fileName)
{
    QImage image = ReadIconFile(fileName);
    // The list holds more than one icon only after the first two are added, so those become blank
    // when unreadable. Exactly one image is appended per call, which keeps numbers and keys in
    // step.
    if (image.isNull())
        image = FIcons.size() > 1 ? FIcons[1] : Blank();
    FIcons << image;
}

QImage TFeedIcons::ReadIconFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    QFile file(fileName);
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return ReadIconData(file.readAll());
}

QImage TFeedIcons::ReadIconData(const QByteArray &bytes)
{
    // The upper limit is checked again because bytes can be passed in directly, without going
    // through ReadIconFile.
    if (bytes.size() <= 63 || bytes.size() > kMaxFileBytes)
        return {};
    QImage image;
    // The content decides, not the file's extension: a PNG stored under an ".ico" name is read as
    // PNG.
    switch (DetectImageFormat(bytes)) {
    case 1:
        image = ReadFormat(bytes, "bmp");
        break;
    case 2:
        image = ReadGif(bytes);
        break;
    case 3:
        image = ReadFormat(bytes, "png");
        break;
    case 5:
        image = ReadIco(bytes);
        break;
    default:
        break;
    }
    return image.isNull() ? image : Fitted(image);
}

// Pictures without their transparency, and the transparency as grey
// (white = opaque), each 16 pixels per icon side by side.
void TFeedIcons::SaveFavIconStrips() const
{
    if (FIcons.isEmpty() || !QDir().mkpath(FIconFolder))
        return;
    QImage pictures(IconSize * int(FIcons.size()), IconSize, QImage::Format_RGB32);
    QImage masks(pictures.size(), QImage::Format_RGB32);
    pictures.fill(Qt::black);
    for (int i = 0; i < FIcons.size(); ++i)
        for (int y = 0; y < IconSize; ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(FIcons[i].constScanLine(y));
            // Icon i starts i * 16 pixels into the row, so icon 2 covers pixels 32 to 47. This
            // relies on each stored image being 16 by 16 and 32-bit.
            auto *picture = reinterpret_cast<QRgb *>(pictures.scanLine(y)) + i * IconSize;
            auto *mask = reinterpret_cast<QRgb *>(masks.scanLine(y)) + i * IconSize;
            for (int x = 0; x < IconSize; ++x) {
                picture[x] = qRgb(qRed(from[x]), qGreen(from[x]), qBlue(from[x]));
                mask[x] = qRgb(qAlpha(from[x]), qAlpha(from[x]), qAlpha(from[x]));
            }
        }
    // Both strips must come from the same run. If either fails, the pictures are removed, so the
    // next load finds an incomplete pair and builds the icons again.
    if (!SaveStrip(pictures, FIconFolder + StripFileName) || !SaveStrip(masks, FIconFolder + MaskFileName))
        QFile::remove(FIconFolder + StripFileName);
}
