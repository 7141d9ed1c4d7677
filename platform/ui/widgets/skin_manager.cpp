/*
 * Loads a skin's picture lists from its description file and caches them as bitmap strips.
 * LoadSkin parses the description once and takes each list through LoadList, which uses the strips
 * if they are fresh and fit, else reads the single picture files and writes new strips. Pictures
 * are kept as square ARGB images of one size per list; a strip pair splits them into colours and
 * an inverted alpha mask. A picture file that cannot be read throws ESkinError out of LoadSkin, so
 * later lists stay untouched and skinLoaded is not sent.
 */
#include "platform/ui/widgets/skin_manager.h"

#include "platform/ui/widgets/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>

#include <deque>

namespace {

// Largest picture edge a skin may ask for; a bigger value in "Skin.ini"
// leaves the list empty instead of allocating huge strips.
constexpr int kMaxPictureSize = 256;

// Indexed by ListId, so the order has to match the enum and the pointers in TZvSkinMgr::List. A
// name serves as section in "Skin.ini", as key in its "Size" section and as folder name for
// pictures and strips.
const char *const kSectionNames[TZvSkinMgr::ListCount] = {
    "Sections", "Toolbar",   "Menu",     "MailFolders", "MsgStatus",     "Contacts", "Invitation",
    "NewMail",  "CheckMail", "MailTask", "Calendar",    "Anniversaries", "Safe",     "Settings",
};

QImage toArgb(const QImage &image, int size)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // Proportions are not kept: a picture of 32 by 16 asked for at 16 becomes 16 by 16.
    if (result.width() != size || result.height() != size)
        result = result.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result;
}

// Has to accept the same types that LoadFromFiles decodes, because LoadFromStrips counts the
// expected pictures with it.
bool supportedPicture(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("ico") || suffix == QLatin1String("bmp");
}

} // namespace

// "Skin.ini" as the profile functions read it, keeping the keys of each
// section in file order (their order is what numbers the pictures).
class SkinIni
{
public:
    explicit SkinIni(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(zvLogWidgets) << "cannot read the skin description" << path << file.errorString();
            // Leaves the description without sections, so lookups fail and the lists loaded from
            // it end up empty.
            return;
        }
        Section *current = nullptr;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            // Trimming also removes the carriage return that splitting at the line feed leaves
            // behind.
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                const int end = line.indexOf(QLatin1Char(']'));
                // In "[Menu]" the closing bracket is at 5, so mid(1, 4) gives "Menu". Without a
                // closing bracket the rest of the line is the name.
                const QString name = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
                current = find(name);
                if (!current) {
                    FSections.push_back({name, {}});
                    current = &FSections.back();
                } else {
                    current = nullptr; // the first of duplicate sections wins
                }
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // Drops entries before the first section, those of a repeated section and lines with
            // nothing in front of the equals sign.
            if (!current || eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed();
            QString value = line.mid(eq + 1).trimmed();
            // One outer pair of quotes is removed; the length test keeps a lone quote from
            // counting as both ends.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            // A repeated key, compared without regard to case, keeps its first value and place, so
            // it adds no picture and shifts no number.
            bool seen = false;
            for (const auto &entry : current->entries)
                seen = seen || entry.first.compare(key, Qt::CaseInsensitive) == 0;
            if (!seen)
                current->entries.emplace_back(key, value);
        }
    }

    bool HasValue(const QString &section, const QString &key) const
    {
        const Section *s = find(section);
        if (!s)
            return false;
        for (const auto &entry : s->entries)
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    int ReadInteger(const QString &section, const QString &key, int fallback) const
    {
        const Section *s = find(section);
        if (!s)
            return fallback;
        for (const auto &entry : s->entries)
            if (entry.first.compare(key, Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const int value = entry.second.toInt(&ok);
                // The matching key decides: text that is no number gives the fallback.
                return ok ? value : fallback;
            }
        return fallback;
    }

    // The values of a section's keys in file order.
    QStringList Values(const QString &section) const
    {
        QStringList values;
        if (const Section *s = find(section))
            for (const auto &entry : s->entries)
                values << entry.second;
        return values;
    }

private:
    struct Section
    {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    Section *find(const QString &name)
    {
        for (Section &s : FSections)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    // Shares the lookup with the overload above, which changes nothing itself.
    const Section *find(const QString &name) const { return const_cast<SkinIni *>(this)->find(name); }

    std::deque<Section> FSections;
};

// ---------------------------------------------------------------------------

void TZvImageList::SetSize(int size)
{
    // Each stored picture has the list's size, so those of another size cannot stay.
    if (size != FSize)
        FImages.clear();
    FSize = size;
}

// Scales to the current size, so SetSize has to come first.
void TZvImageList::AddImage(const QImage &image) { FImages.push_back(toArgb(image, FSize)); }

void TZvImageList::AddMasked(const QImage &image, QColor transparent)
{
    QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb clear = transparent.rgb();
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // QColor::rgb gives an opaque value, so the pixel's alpha is forced to 255 for the
        // comparison. Only exact matches are cleared; a colour one step off stays visible.
        for (int x = 0; x < picture.width(); ++x)
            if ((line[x] | 0xff000000u) == clear)
                line[x] = 0;
    }
    // Added after masking, so smooth scaling cannot first blend the transparent colour into its
    // neighbours and spoil the exact match.
    AddImage(picture);
}

void TZvImageList::AddWithMask(const QImage &picture, const QImage &mask)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // White in the mask means transparent: grey 255 gives alpha 0, grey 100 gives 155 and
            // black gives 255. The mask is read at the picture's coordinates, so it has to be at
            // least as large.
            const int alpha = 255 - qGray(mask.pixel(x, y));
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
        }
    }
    AddImage(image);
}

QImage TZvImageList::Image(int index) const
{
    // An index out of range gives a null image, which Mask, Icon and AssignSkinImage test for
    // instead of checking the index themselves.
    return index >= 0 && index < Count() ? FImages[size_t(index)] : QImage();
}

QImage TZvImageList::Mask(int index) const
{
    const QImage picture = Image(index);
    if (picture.isNull())
        return {};
    QImage mask(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // The reverse of AddWithMask: alpha 155 becomes grey 100.
            const int value = 255 - qAlpha(picture.pixel(x, y));
            mask.setPixel(x, y, qRgb(value, value, value));
        }
    return mask;
}

QIcon TZvImageList::Icon(int index) const
{
    const QImage picture = Image(index);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

void TZvImageList::Draw(QPainter &painter, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        painter.drawImage(x, y, FImages[size_t(index)]);
}

// ---------------------------------------------------------------------------

QString TZvSkinMgr::SectionName(ListId list) { return QString::fromLatin1(kSectionNames[list]); }

// The cache location normally contains the application's name, so that has to be set before a
// manager is created.
TZvSkinMgr::TZvSkinMgr(QObject *parent)
    : QObject(parent),
      FCacheFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Skins"))
{}

TZvImageList *&TZvSkinMgr::List(ListId list)
{
    // Same order as ListId and kSectionNames. The table holds addresses of this object's members,
    // and returning a reference to the pointer lets a caller assign a list as well as read it.
    std::array<TZvImageList **, ListCount> lists = {
        &SectionImages,  &ToolbarImages,    &MenuImages,    &MailFolderImages, &MsgStatusImages,
        &ContactImages,  &InvitationImages, &NewMailImages, &CheckMailImages,  &MailTaskImages,
        &CalendarImages, &AnniversImages,   &SafeImages,    &SettingsImages,
    };
    return *lists[list];
}

QString TZvSkinMgr::SkinConfigPath(const QString &programFolder, const QString &skinName)
{
    QString folder = programFolder;
    // "C:/P" and "C:/P/" with the skin "Blue" both give "C:/P/Skins/Blue/Skin.ini".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Skins/") + skinName + QStringLiteral("/Skin.ini");
}

bool TZvSkinMgr::NeedsLoad(const QString &path, bool force) const
{
    // A missing description is not loaded even when forced. Paths are compared as text, so another
    // spelling of the same file counts as a different skin.
    return QFileInfo::exists(path) && (force || !FActive || FConfigFile != path);
}

QString TZvSkinMgr::MissingSkinMessage(const QString &skinName)
{
    return QStringLiteral(
               "Wystąpił błąd w trakcie inicjalizacji.\n\rMotyw graficzny %1 nie istnieje lub jest "
               "niekompletny.\n\rZmień motyw (polecenie Motywy w menu Narzędzia) lub zainstaluj "
               "program ponownie.")
        .arg(skinName);
}

QString TZvSkinMgr::StripFolder(ListId list) const
{
    // Depends on the root that LoadSkin computes, so it has a meaning only once a skin path has
    // been set there.
    return FStripRoot + SectionName(list) + QLatin1Char('/');
}

void TZvSkinMgr::LoadSkin(const QString &path)
{
    // The state is set before the lists are read, because the loading steps use these paths. It
    // also stays set when a picture throws, so NeedsLoad then answers false for the same path
    // unless forced.
    FActive = true;
    FConfigFile = path;
    const QFileInfo info(path);
    FSkinFolder = info.absolutePath() + QLatin1Char('/');
    // Strips of skins of the same name in different folders must not mix.
    const QByteArray hash =
        QCryptographicHash::hash(info.absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    // A skin in a folder "Blue" gets "Blue-" plus the first twelve hex digits of its folder path's
    // hash under the cache folder.
    FStripRoot = FCacheFolder + QLatin1Char('/') + info.absoluteDir().dirName() + QLatin1Char('-') +
                 QString::fromLatin1(hash) + QLatin1Char('/');

    const SkinIni ini(path);
    for (int list = 0; list < ListCount; ++list)
        LoadList(ini, ListId(list));
    // Sent after the last list, so receivers find the whole set in place.
    emit skinLoaded();
}

void TZvSkinMgr::LoadList(const SkinIni &ini, ListId list)
{
    TZvImageList *images = List(list);
    if (!images)
        return;
    // Comes before the checks, so a list that the new skin does not describe ends up empty instead
    // of keeping the previous skin's pictures.
    images->Clear();
    const QString name = SectionName(list);
    if (!ini.HasValue(QStringLiteral("Size"), name))
        return;
    const int size = ini.ReadInteger(QStringLiteral("Size"), name, 0);
    // Text that is no number was read as 0 and is refused here too.
    if (size <= 0 || size > kMaxPictureSize) {
        qCWarning(zvLogWidgets) << "skin" << FConfigFile << "gives the list" << name << "the picture size"
                                << size << "; the list stays empty";
        return;
    }
    // Set before either loader runs, since added pictures are scaled to this size.
    images->SetSize(size);
    if (LoadFromStrips(ini, list, *images, size))
        return;
    images->Clear();
    LoadFromFiles(ini, list, *images, size);
    // An exception from LoadFromFiles skips this step, so an incomplete set of pictures is not
    // cached.
    WriteStrips(list, *images);
}

void TZvSkinMgr::LoadFromFiles(const SkinIni &ini, ListId list, TZvImageList &images, int size)
{
    const QString folder = FSkinFolder + SectionName(list) + QLatin1Char('/');
    for (QString fileName : ini.Values(SectionName(list))) {
        // Names may be written with Windows separators; Qt paths use the forward slash.
        fileName.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = folder + fileName;
        const QString shownName = QFileInfo(fileName).fileName();
        // Checked before the type, so a listed file has to exist even if its type is skipped
        // below.
        if (!QFileInfo(path).isFile())
            throw ESkinError(QStringLiteral("Nie można odczytać pliku %1").arg(shownName));
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        if (suffix == QLatin1String("ico")) {
            QImageReader reader(path, "ico");
            // The entry of the list's size, else the largest, scaled.
            int best = -1, bestWidth = -1;
            // A reader that reports no count still gets one try at index 0. With size 24 and
            // entries 16, 32 and 48 wide none fits, so the 48 is taken and AddImage scales it
            // down; a 24 among them would end the search at once.
            for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
                if (!reader.jumpToImage(i))
                    break;
                const int width = reader.size().width();
                if (width == size) {
                    best = i;
                    break;
                }
                if (width > bestWidth) {
                    best = i;
                    bestWidth = width;
                }
            }
            // The search moved the reader on, so it goes back to the chosen entry, or to the first
            // if none could be examined.
            reader.jumpToImage(std::max(best, 0));
            const QImage icon = reader.read();
            if (icon.isNull())
                throw ESkinError(QStringLiteral("Nie można odczytać pliku %1").arg(shownName));
            images.AddImage(icon);
        } else if (suffix == QLatin1String("bmp")) {
            QImage bitmap(path, "bmp");
            if (bitmap.isNull())
                throw ESkinError(QStringLiteral("Nie można odczytać pliku %1").arg(shownName));
            // The top left pixel names the transparent colour.
            const QColor transparent = bitmap.pixelColor(0, 0);
            // Unlike an icon, a bitmap is not scaled: a larger one is cut to its top left square
            // and a smaller one is padded.
            bitmap = bitmap.convertToFormat(QImage::Format_RGB32).copy(0, 0, size, size);
            images.AddMasked(bitmap, transparent);
        }
        // Other picture types are skipped; the following pictures move down.
    }
}

bool TZvSkinMgr::LoadFromStrips(const SkinIni &ini, ListId list, TZvImageList &images, int size)
{
    const QString folder = StripFolder(list);
    const QFileInfo bitmapInfo(folder + QStringLiteral("bitmap.dat"));
    const QFileInfo maskInfo(folder + QStringLiteral("mask.dat"));
    // Both strips are needed, as one holds the colours and the other the transparency.
    if (!bitmapInfo.exists() || !maskInfo.exists())
        return false;
    // Strips older than the description belong to an earlier version of it.
    const QDateTime described = QFileInfo(FConfigFile).lastModified();
    // Equal times count as fresh. Only the description's time is compared, so a changed picture
    // file is picked up from here only when "Skin.ini" becomes newer too.
    if (bitmapInfo.lastModified() < described || maskInfo.lastModified() < described)
        return false;
    int count = 0;
    // The strips hold only pictures of supported types: "a.ico", "b.png" and "c.bmp" count as 2,
    // which at size 16 needs strips at least 32 wide.
    for (const QString &fileName : ini.Values(SectionName(list)))
        count += supportedPicture(fileName) ? 1 : 0;
    const QImage bitmap(bitmapInfo.filePath(), "bmp");
    const QImage mask(maskInfo.filePath(), "bmp");
    if (bitmap.isNull() || mask.isNull() || bitmap.height() != size || mask.height() != size ||
        bitmap.width() < count * size || mask.width() < count * size) {
        qCWarning(zvLogWidgets) << "the picture strips in" << folder
                                << "do not fit the skin; reading its pictures";
        return false;
    }
    // Picture i starts at i * size, so at size 16 the third one covers columns 32 to 47. Columns
    // beyond the count are ignored.
    for (int i = 0; i < count; ++i)
        images.AddWithMask(bitmap.copy(i * size, 0, size, size), mask.copy(i * size, 0, size, size));
    return true;
}

void TZvSkinMgr::WriteStrips(ListId list, const TZvImageList &images) const
{
    const QString folder = StripFolder(list);
    if (!QDir().mkpath(folder)) {
        qCWarning(zvLogWidgets) << "cannot make the picture strip folder" << folder;
        // Only the cache is lost; the pictures are already in the list and the next load reads the
        // files again.
        return;
    }
    const int size = images.Width();
    // An image of zero width is null and cannot be written, so an empty list still gets strips one
    // picture wide. LoadFromStrips accepts them with a count of 0.
    const int width = std::max(1, images.Count()) * size;
    QImage bitmap(width, size, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    QImage mask(width, size, QImage::Format_Indexed8);
    QList<QRgb> greys;
    // Entry g of the colour table is grey g, so index and grey value are the same number.
    for (int g = 0; g < 256; ++g)
        greys << qRgb(g, g, g);
    mask.setColorTable(greys);
    // 255 stands for transparent, which keeps the blank strip of an empty list invisible.
    mask.fill(255);
    for (int i = 0; i < images.Count(); ++i) {
        const QImage picture = images.Image(i);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb p = picture.pixel(x, y);
                bitmap.setPixel(i * size + x, y, qRgb(qRed(p), qGreen(p), qBlue(p)));
                // On an indexed image setPixel takes a table index, not a colour. Alpha 155 is
                // stored as index 100, which AddWithMask reads back as grey 100.
                mask.setPixel(i * size + x, y, uint(255 - qAlpha(p)));
            }
    }
    for (const auto &[image, name] : {std::pair{&bitmap, "bitmap.dat"}, std::pair{&mask, "mask.dat"}}) {
        // The format is named because the file's extension does not tell it; LoadFromStrips names
        // it as well when reading.
        QImageWriter writer(folder + QLatin1String(name), "bmp");
        // A failed write is only logged, and the other strip is still tried.
        if (!writer.write(*image))
            qCWarning(zvLogWidgets) << "cannot write the picture strip" << writer.fileName()
                                    << writer.errorString();
    }
}

// ---------------------------------------------------------------------------

QPixmap AssignSkinImage(const TZvImageList &images, int index, const QColor &buttonFace)
{
    QImage picture = images.Image(index);
    if (picture.isNull())
        return {};
    // The top left pixel is taken as the background, alpha included.
    const QRgb background = picture.pixel(0, 0);
    const QRgb face = buttonFace.rgba();
    // Needed for the fill to end: if both colours were equal, a painted pixel would still match
    // the background and be queued again without limit.
    if (face == background)
        return QPixmap::fromImage(picture);
    const int w = picture.width(), h = picture.height();
    // Filling from the four corners reaches background connected to one of them; background
    // enclosed by the drawing keeps its colour.
    std::vector<QPoint> pending = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        // Points are checked when taken out, so neighbours can be queued without looking at the
        // edges or at repeats.
        if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h || picture.pixel(p) != background)
            continue;
        // Painted before the neighbours are queued: the pixel no longer matches, so each one is
        // painted at most once and the stack runs empty.
        picture.setPixel(p, face);
        pending.insert(pending.end(),
                       {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}});
    }
    return QPixmap::fromImage(picture);
}
