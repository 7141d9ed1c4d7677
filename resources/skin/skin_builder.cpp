// Builds the program's own skins and pictures from free icon themes, at build
// time: reads the table (crayon.map), takes each named icon of the theme at
// the list's size (a shipped PNG, else the scalable SVG through rsvg-convert),
// and writes the pictures, "Skin.ini", the previews and the other
// program-folder pictures.
//
//   skin_builder <table> <theme folder> <program folder> [<skin> <style> <second theme folder>]
//
// Without a skin it makes "Crayon" (the theme's icons as they are) and the
// pictures outside the skins. The other skins take the same table in a style
// of their own and make only their skin folder:
//   outline   the theme's icons in stronger colours with a dark outline
//   colour    the second theme's (Adwaita's) full-colour icons
//   symbolic  the second theme's one-colour icons, tinted
// An icon the second theme lacks comes from the first, in the skin's style.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

// Reads a text table of icon names and turns it into one skin folder with its Skin.ini and two
// previews, plus the shared program pictures when the chosen skin is the first one. build drives
// everything: it parses the whole table into maps and lists, and only then renders and writes, so
// a line it rejects stops the run before any output exists. Each table picture goes through
// render, which asks Theme for the icon in the skin's style and lays the modifiers over it;
// saveFile or save then encodes the result. Helpers report trouble by throwing Failure, which main
// turns into a message and exit code 1. The drawing functions for previews, logos and buttons use
// fixed pixel layouts.
const QString kFirstSkin = QStringLiteral("Crayon");

// Image lists in the order the skin manager loads them.
const QStringList kLists = {
    QStringLiteral("Sections"),    QStringLiteral("Toolbar"),   QStringLiteral("Menu"),
    QStringLiteral("MailFolders"), QStringLiteral("MsgStatus"), QStringLiteral("Contacts"),
    QStringLiteral("Invitation"),  QStringLiteral("NewMail"),   QStringLiteral("CheckMail"),
    QStringLiteral("MailTask"),    QStringLiteral("Calendar"),  QStringLiteral("Anniversaries"),
    QStringLiteral("Safe"),        QStringLiteral("Settings"),
};

// One table entry before rendering. The modifiers keep their order from the table line, and render
// applies them in that order.
struct Picture
{
    QString icon; // context/name, or "blank"
    QStringList mods;
};

// The error type that main catches. Its text is shown to whoever runs the build, so it should name
// the file, icon or table line at fault.
struct Failure : std::runtime_error
{
    explicit Failure(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Looks up icons by context/name and gives them back as square ARGB32 images in one style, which
// is fixed for the object's lifetime. The first theme is the required source: a missing icon there
// throws. The second theme is optional for each icon: its lookups return a null image, and icon
// then falls back to the first.
class Theme
{
public:
    Theme(QString root, QString style, QString second)
        : FRoot(std::move(root)), FStyle(std::move(style)), FSecond(std::move(second))
    {}

    // The icon `context/name` at size x size in the skin's style.
    QImage icon(const QString &name, int size)
    {
        // The key holds name and size, such as actions/go-down@16. The style is left out because
        // it cannot change within one Theme; if it could, the key would have to include it.
        const QString key = name + QLatin1Char('@') + QString::number(size);
        if (auto it = FCache.find(key); it != FCache.end())
            return *it;
        QImage image;
        // An unknown style name is no error: it ends in the last branch and gives the first
        // theme's icon unchanged, just as "plain" does.
        if (FStyle == QLatin1String("outline")) {
            image = outlined(firstIcon(name, size));
        } else if (FStyle == QLatin1String("colour")) {
            image = secondColourIcon(name, size);
            if (image.isNull())
                image = firstIcon(name, size);
        } else if (FStyle == QLatin1String("symbolic")) {
            image = secondSymbolicIcon(name, size);
            // A true one-colour icon carries only a shape, so it gets the flat tint. The fallback
            // from the first theme is a full-colour picture, so its light and dark parts are kept
            // as shades; a flat tint would turn it into a blob.
            image = image.isNull() ? tinted(firstIcon(name, size), false) : tinted(image, true);
        } else {
            image = firstIcon(name, size);
        }
        FCache.insert(key, image);
        return image;
    }

    // Gives the first theme's icon without any styling. A PNG drawn for this very size wins over
    // the SVG, and every way of not getting a picture throws, so callers need no null check.
    QImage firstIcon(const QString &name, int size)
    {
        QImage image;
        const QString png = QStringLiteral("%1/%2x%2/%3.png").arg(FRoot).arg(size).arg(name);
        if (QFileInfo::exists(png)) {
            image.load(png);
        } else {
            const QString svg = QStringLiteral("%1/scalable/%2.svg").arg(FRoot, name);
            if (!QFileInfo::exists(svg))
                throw Failure(QStringLiteral("the theme has no icon %1").arg(name));
            // One converter process runs for each icon and size that has no PNG, which makes this
            // the slow path that the cache in icon spares from repeating. The picture comes back
            // over standard output, so no temporary file is needed.
            QProcess rsvg;
            rsvg.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-w"), QString::number(size),
                                                        QStringLiteral("-h"), QString::number(size), svg});
            // waitForFinished also returns false when the program could not be started, so a
            // missing rsvg-convert ends here too, as does one that takes longer than 60 seconds.
            if (!rsvg.waitForFinished(60000) || rsvg.exitCode() != 0)
                throw Failure(QStringLiteral("rsvg-convert failed on %1").arg(svg));
            image.loadFromData(rsvg.readAllStandardOutput(), "PNG");
        }
        // Covers both branches: a PNG that exists but cannot be decoded, and converter output that
        // is not a PNG.
        if (image.isNull())
            throw Failure(QStringLiteral("cannot read the icon %1").arg(name));
        return fitted(image, size);
    }

private:
    // Guarantees what the pixel loops and render rely on: exactly size x size pixels, in a format
    // with plain, not premultiplied, alpha. A picture that is not square is stretched, not padded.
    static QImage fitted(const QImage &image, int size)
    {
        QImage out = image.convertToFormat(QImage::Format_ARGB32);
        if (out.width() != size || out.height() != size)
            out = out.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return out;
    }

    // Full-colour icons keep the old names under "legacy", at 24 and 48 pixels.
    QImage secondColourIcon(const QString &name, int size) const
    {
        // The second theme files these icons under its own folder, so only the part after the last
        // slash is used: status/important becomes important.
        const QString base = name.section(QLatin1Char('/'), -1);
        // The nearer source size comes first: a 16-pixel icon tries 24, then 48, while a 32-pixel
        // icon tries 48, then 24. The list names one size twice, which only repeats a lookup that
        // has already failed.
        for (const int from : {size <= 24 ? 24 : 48, 48, 24}) {
            const QString png = QStringLiteral("%1/%2x%2/legacy/%3.png").arg(FSecond).arg(from).arg(base);
            QImage image(png);
            if (!image.isNull())
                return fitted(image, size);
        }
        return QImage();
    }

    // Searches size before folder: both folders at the wanted size, then both at 16, then both at
    // 32. A match at the exact size in "legacy" therefore beats one in the icon's own context that
    // would have to be scaled.
    QImage secondSymbolicIcon(const QString &name, int size) const
    {
        const QString base = name.section(QLatin1Char('/'), -1);
        const QString context = name.section(QLatin1Char('/'), 0, 0);
        for (const int from : {size, 16, 32}) {
            for (const QString &folder : {context, QStringLiteral("legacy")}) {
                QImage image(QStringLiteral("%1/%2x%2/%3/%4-symbolic.symbolic.png")
                                 .arg(FSecond)
                                 .arg(from)
                                 .arg(folder, base));
                if (!image.isNull())
                    return fitted(image, size);
            }
        }
        return QImage();
    }

    // Colours pushed up, and a dark line round the picture's edge.
    static QImage outlined(const QImage &source)
    {
        QImage image = source;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // fromRgba keeps the alpha, which QColor's constructor from a QRgb would drop; the
                // alpha test below and the final write depend on it.
                QColor c = QColor::fromRgba(image.pixel(x, y));
                if (c.alpha() == 0)
                    continue;
                // Saturation grows by half and stops at 255: 100 becomes 150, while 200 would give
                // 300 and is cut to 255. Greys have saturation 0 and so remain grey.
                c = QColor::fromHsv(c.hsvHue(), std::min(255, c.hsvSaturation() * 3 / 2), c.value(),
                                    c.alpha());
                image.setPixel(x, y, c.rgba());
            }
        // The line is painted into a copy while the tests below go on reading image. With a single
        // picture, each fresh line pixel would count as solid for its neighbours and the line
        // would spread across the transparent area.
        QImage out = image;
        const QRgb line = qRgba(0x2e, 0x34, 0x36, 255);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Only pixels that are largely transparent may become line. Those with alpha 100
                // to 159 are neither overwritten nor solid enough to draw a line beside them, so
                // soft edges keep their own colour.
                if (qAlpha(image.pixel(x, y)) >= 100)
                    continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        // valid must come first, because the 3 x 3 neighbourhood reaches outside
                        // the picture at its borders. For the same reason an icon that fills its
                        // square to the rim gets no line there.
                        edge = image.valid(nx, ny) && qAlpha(image.pixel(nx, ny)) >= 160;
                    }
                if (edge)
                    out.setPixel(x, y, line);
            }
        return out;
    }

    // One colour: the shape of a one-colour icon, or a full-colour icon's
    // light and dark in shades of it.
    static QImage tinted(const QImage &source, bool shapeOnly)
    {
        const QColor tint(0x20, 0x4a, 0x87);
        QImage image = source;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int alpha = qAlpha(p);
                if (alpha == 0)
                    continue;
                // At most three quarters of the way to white, so that even white parts stay
                // visible on a light background. Red 32 of the tint remains 32 for a black source
                // pixel and becomes 32 + 223 * 0.75 = 199 for a white one.
                const double light = shapeOnly ? 0.0 : qGray(p) / 255.0 * 0.75;
                const auto mix = [light](int c) { return int(c + (255 - c) * light); };
                // The alpha is passed on unchanged, which keeps the smooth edges of the source.
                image.setPixel(x, y, qRgba(mix(tint.red()), mix(tint.green()), mix(tint.blue()), alpha));
            }
        return image;
    }

    QString FRoot;
    QString FStyle;
    QString FSecond;
    QHash<QString, QImage> FCache;
};

// Must know the same words as the chain in render. A word known only there would end the modifier
// list while the table is read and never reach render.
bool isModifier(const QString &token)
{
    return token == QLatin1String("low") || token == QLatin1String("high") ||
           token == QLatin1String("faded") || token.startsWith(QLatin1String("over="));
}

// Draws the icon, then applies the modifiers one after another to what is there so far. Order
// matters: "faded" before "over=" leaves the corner picture at full strength, and after it fades
// both. A "blank" picture is returned empty before any modifier is looked at.
QImage render(Theme &theme, const Picture &picture, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (picture.icon == QLatin1String("blank"))
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(0, 0, theme.icon(picture.icon, size));
    // The corner picture takes the lower right quarter but at least 8 pixels: a 16-pixel icon gets
    // an 8-pixel corner at 8,8, a 32-pixel one a 16-pixel corner at 16,16. The small icon is
    // fetched at 16 pixels and scaled to fit.
    const int small = std::max(8, size / 2);
    const QRect corner(size - small, size - small, small, small);
    for (const QString &mod : picture.mods) {
        if (mod == QLatin1String("faded")) {
            // DestinationIn keeps the colours already drawn and multiplies their alpha by that of
            // the fill, 90 of 255, so about 35 percent remains. The mode has to go back to
            // SourceOver, or a later corner picture would be used as a mask as well.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (mod == QLatin1String("low")) {
            painter.drawImage(corner, theme.icon(QStringLiteral("actions/go-down"), 16));
        } else if (mod == QLatin1String("high")) {
            painter.drawImage(corner, theme.icon(QStringLiteral("status/important"), 16));
        } else if (mod.startsWith(QLatin1String("over="))) {
            painter.drawImage(corner, theme.icon(mod.mid(5), 16));
        }
    }
    return image;
}

// Takes the path of a file, not of a folder, and creates all missing parents. Folders that already
// exist count as success.
void ensureFolder(const QString &file)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw Failure(QStringLiteral("cannot make the folder of %1").arg(file));
}

// The format is given explicitly, so it does not depend on the file's extension.
void save(const QImage &image, const QString &file, const char *format)
{
    ensureFolder(file);
    QImageWriter writer(file, format);
    if (!writer.write(image))
        throw Failure(QStringLiteral("cannot write %1: %2").arg(file, writer.errorString()));
}

// A GIF (89a; several frames loop) over a 6x6x6 colour cube with index 216
// transparent. The LZW stream sends every pixel as a literal code and restarts
// the table before codes grow past nine bits: valid for every reader, and
// small enough for pictures of this size.
void saveGif(const std::vector<QImage> &frames, const QString &file, int delayMs = 100)
{
    // The first frame sets the size for the whole file, so frames must not be empty and the others
    // must have the same size. The pixel loop below runs over this size for each frame.
    const QSize size = frames.front().size();
    QByteArray out("GIF89a");
    // GIF numbers are 16 bits with the low byte first: 400 goes out as 0x90 0x01.
    auto word = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    word(size.width());
    word(size.height());
    out.append(char(0xf7)); // global table of 256 entries
    out.append(char(0));
    out.append(char(0));
    // The table order matches the index worked out for each pixel below: red steps every 36
    // entries, green every 6, blue every entry, each in six levels 51 apart. Entries from 216 on
    // are padding up to 256; the first of them serves as the transparent one.
    for (int i = 0; i < 256; ++i) {
        const bool cube = i < 216;
        out.append(char(cube ? (i / 36) * 51 : 255));
        out.append(char(cube ? (i / 6 % 6) * 51 : 255));
        out.append(char(cube ? (i % 6) * 51 : 255));
    }
    // The length is passed because the block contains zero bytes, at which a plain C string would
    // end. It is 3 bytes of header, 11 of name and 5 of data, 19 in all.
    if (frames.size() > 1)
        out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (const QImage &source : frames) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        out.append("\x21\xf9\x04", 3);
        out.append(char(0x09)); // restore to background, transparent colour given
        // GIF counts delays in hundredths of a second, so the default of 100 ms is written as 10,
        // and anything below 10 ms becomes 0.
        word(delayMs / 10);
        out.append(char(216));
        out.append(char(0));
        out.append(char(0x2c));
        word(0);
        word(0);
        word(size.width());
        word(size.height());
        out.append(char(0));
        out.append(char(8)); // minimum code size

        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        // Packs nine-bit codes into bytes, lowest bits first. At most 7 bits are left over from
        // the call before, so no more than 16 are held at once. The first code, 256, emits a zero
        // byte and leaves a single 1 bit waiting for the next code.
        auto code = [&](int c) {
            bits |= quint32(c) << count;
            count += 9;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        int sinceClear = 0;
        // With a minimum code size of 8, code 256 clears the table and 257 ends the data. Starting
        // with a clear puts every reader in the same state.
        code(256);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // GIF has no partial transparency, so alpha below 128 becomes the transparent
                // entry and the rest fully opaque. Adding 25 rounds to the nearest level: colour
                // 255, 128, 0 gives levels 5, 3, 0 and index 5 * 36 + 3 * 6 + 0 = 198. The highest
                // result is 215, so no colour can hit the transparent entry.
                const int index = qAlpha(p) < 128 ? 216
                                                  : (qRed(p) + 25) / 51 * 36 + (qGreen(p) + 25) / 51 * 6 +
                                                        (qBlue(p) + 25) / 51;
                code(index);
                // Readers add a table entry for each code after the first, beginning at 258. After
                // 250 codes they have reached 506, still short of 512, where they would start to
                // read ten-bit codes. Raising this limit much further would garble the picture.
                if (++sinceClear == 250) {
                    code(256);
                    sinceClear = 0;
                }
            }
        }
        code(257);
        // The last code can leave up to 7 bits behind; they go out in a final byte padded with
        // zeros.
        if (count > 0)
            data.append(char(bits & 0xff));
        // Image data travels in blocks of at most 255 bytes, each led by its length in one byte.
        // The zero byte after the loop ends the chain.
        for (int at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));

    ensureFolder(file);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        throw Failure(QStringLiteral("cannot write %1").arg(file));
}

// Transparent parts turn white and half-transparent ones blend into it, instead of showing
// whatever colour lies stored beneath the alpha.
QImage onWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// Picks the encoder by the suffix, ignoring case. A GIF takes the writer above with a single
// frame, so its colours are reduced and its soft edges become hard.
void saveFile(const QImage &image, const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        saveGif({image}, file);
    else if (suffix == QLatin1String("bmp") || suffix == QLatin1String("jpg"))
        save(onWhite(image), file, suffix.toLatin1().constData()); // no transparency in these
    else
        save(image, file, suffix.toLatin1().constData());
}

// The picture the skin choice and the settings wizard show: a window sketch
// with the section bar and a row of tool-bar pictures.
QImage preview(const std::map<QString, std::vector<QImage>> &lists, const QSize &size, const QString &style)
{
    // The picture size only decides how many items fit; nothing is scaled. The steps are laid out
    // for 24-pixel tools, 32-pixel sections and 16-pixel status pictures, so other list sizes
    // would overlap or leave gaps.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0xee, 0xee, 0xec));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The title bar in the skin's own colours.
    static const std::map<QString, std::pair<QColor, QColor>> bars = {
        {QStringLiteral("plain"), {QColor(0x72, 0x9f, 0xcf), QColor(0x34, 0x65, 0xa4)}},
        {QStringLiteral("outline"), {QColor(0xfc, 0xaf, 0x3e), QColor(0xce, 0x5c, 0x00)}},
        {QStringLiteral("colour"), {QColor(0x55, 0x57, 0x53), QColor(0x2e, 0x34, 0x36)}},
        {QStringLiteral("symbolic"), {QColor(0x72, 0x9f, 0xcf), QColor(0x20, 0x4a, 0x87)}},
    };
    // A style without colours of its own takes the "plain" bar, so a new style works here before
    // it gets an entry.
    const auto colours = bars.count(style) ? bars.at(style) : bars.at(QStringLiteral("plain"));
    QLinearGradient bar(0, 0, 0, 20);
    bar.setColorAt(0, colours.first);
    bar.setColorAt(1, colours.second);
    p.fillRect(0, 0, size.width(), 20, bar);
    p.fillRect(0, 20, size.width(), 30, QColor(0xd3, 0xd7, 0xcf));
    int x = 6;
    // at throws for a missing key, so the table has to give Toolbar, Sections and MsgStatus both a
    // size and entries. With 240 pixels of width eight tools fit, with 160 five.
    for (const QImage &tool : lists.at(QStringLiteral("Toolbar"))) {
        if (x + 24 > size.width())
            break;
        p.drawImage(x, 23, tool);
        x += 28;
    }
    p.fillRect(0, 50, 48, size.height() - 50, QColor(0xba, 0xbd, 0xb6));
    int y = 56;
    for (const QImage &section : lists.at(QStringLiteral("Sections"))) {
        if (y + 32 > size.height())
            break;
        p.drawImage(8, y, section);
        y += 38;
    }
    p.fillRect(56, 58, size.width() - 64, size.height() - 66, Qt::white);
    y = 64;
    const auto &status = lists.at(QStringLiteral("MsgStatus"));
    for (int row = 0; row < 8 && y + 16 < size.height(); ++row, y += 20) {
        // Takes pictures 1, 4, 7 and so on, wrapping round at the end of the list, so that
        // neighbouring rows look different. The remainder needs a list that is not empty; build
        // adds a list to the map only together with its first picture.
        p.drawImage(62, y, status[size_t(row * 3 + 1) % status.size()]);
        // The grey bar stands for a subject line and varies in length over three rows: at a width
        // of 240 it is 86, 101 and 115 pixels.
        p.fillRect(84, y + 5, (size.width() - 110) * (6 + row % 3) / 9, 6, QColor(0x88, 0x8a, 0x85));
    }
    return image;
}

// The About box's picture: the product name beside the calendar icon.
QImage aboutLogo(Theme &theme)
{
    QImage image(360, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawImage(QRect(8, 8, 80, 80), theme.icon(QStringLiteral("apps/office-calendar"), 80));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x4a, 0x87));
    p.drawText(QRect(100, 10, 260, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zarvo"));
    p.setPen(QColor(0x34, 0x65, 0xa4));
    p.drawText(QRect(100, 46, 260, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tessarium"));
    return image;
}

// A mail window sketch for the layout choice: folder tree, message list and
// preview arranged by `kind`.
QImage layoutSketch(const QString &kind)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x55, 0x57, 0x53));
    p.drawRect(0, 0, 63, 47);
    const QColor tree(0xfc, 0xe9, 0x4f), list(0x72, 0x9f, 0xcf), view(0xd3, 0xd7, 0xcf);
    // drawRect's outline reaches one pixel past the rectangle on the right and bottom. The numbers
    // below allow for it: a box from 22 with width 38 ends its line at 60, three pixels before the
    // frame at 63, the same gap as on the left.
    auto box = [&p](QRect r, QColor c) {
        p.fillRect(r, c);
        p.drawRect(r);
    };
    // An unrecognised kind is no error: it gets the last arrangement, three strips on top of each
    // other.
    if (kind == QLatin1String("normal")) {
        box({3, 3, 16, 41}, tree);
        box({22, 3, 38, 18}, list);
        box({22, 24, 38, 20}, view);
    } else if (kind == QLatin1String("compact")) {
        box({3, 3, 57, 18}, list);
        box({3, 24, 57, 20}, view);
    } else if (kind == QLatin1String("wide")) {
        box({3, 3, 14, 41}, tree);
        box({20, 3, 18, 41}, list);
        box({41, 3, 19, 41}, view);
    } else {
        box({3, 3, 57, 10}, tree);
        box({3, 16, 57, 12}, list);
        box({3, 31, 57, 13}, view);
    }
    return image;
}

// Background pictures offered as stationery.
QImage stationery(const QString &kind)
{
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    if (kind == QLatin1String("sky")) {
        QLinearGradient sky(0, 0, 0, 300);
        sky.setColorAt(0, QColor(0xcf, 0xe4, 0xf7));
        sky.setColorAt(1, Qt::white);
        p.fillRect(image.rect(), sky);
    } else if (kind == QLatin1String("lined")) {
        p.fillRect(image.rect(), QColor(0xff, 0xfd, 0xf2));
        p.setPen(QColor(0xa7, 0xc7, 0xe7));
        for (int y = 24; y < 300; y += 24)
            p.drawLine(0, y, 400, y);
        p.setPen(QColor(0xef, 0x29, 0x29));
        p.drawLine(40, 0, 40, 300);
    } else {
        p.fillRect(image.rect(), Qt::white);
        p.setPen(QColor(0xd3, 0xe3, 0xd0));
        // One loop draws both directions of the squared pattern. The horizontal lines past 300
        // fall outside the picture and are clipped.
        for (int i = 0; i < 400; i += 16) {
            p.drawLine(i, 0, i, 300);
            p.drawLine(0, i, 400, i);
        }
    }
    return image;
}

// The start-up picture: 400 x 250, the product name on sky blue.
QImage splash(Theme &theme)
{
    QImage image(400, 250, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, 0, 250);
    sky.setColorAt(0, QColor(0x72, 0x9f, 0xcf));
    sky.setColorAt(1, QColor(0xcf, 0xe4, 0xf7));
    p.fillRect(image.rect(), sky);
    // Centred vertically: (250 - 128) / 2 = 61.
    p.drawImage(QRect(24, 61, 128, 128), theme.icon(QStringLiteral("apps/office-calendar"), 128));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(168, 70, 232, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zarvo"));
    p.drawText(QRect(168, 120, 232, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tessarium"));
    return image;
}

// The settings wizard's picture of the tray agent: the end of a panel with
// the agent's icon among others and the clock.
QImage trayPicture(Theme &theme)
{
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient panel(0, 4, 0, 36);
    panel.setColorAt(0, QColor(0x55, 0x57, 0x53));
    panel.setColorAt(1, QColor(0x2e, 0x34, 0x36));
    // Without a pen the panel and the highlight get no border. The clock text needs a pen again,
    // which is set before it is drawn.
    p.setPen(Qt::NoPen);
    p.setBrush(panel);
    p.drawRoundedRect(QRectF(0.5, 4.5, 199, 31), 4, 4);
    int x = 12;
    for (const char *icon : {"status/network-idle", "status/audio-volume-high", "apps/office-calendar"}) {
        // The agent's icon gets a highlight of 24 x 24 that stands out 4 pixels on each side of
        // the 16-pixel icon. It is painted first, so the icon lies on top.
        const bool agent = QLatin1String(icon) == QLatin1String("apps/office-calendar");
        if (agent) {
            p.setBrush(QColor(0x72, 0x9f, 0xcf, 160));
            p.drawRoundedRect(QRectF(x - 4, 8, 24, 24), 3, 3);
        }
        p.drawImage(x, 12, theme.icon(QLatin1String(icon), 16));
        x += 30;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    // x has moved past the last icon to 102, so the clock gets 90 pixels and ends 8 before the
    // panel's edge. One more icon would shrink this room by 30.
    p.drawText(QRect(x, 4, 200 - x - 8, 32), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("12:00"));
    return image;
}

// A green call button with a telephone receiver and its text, transparent
// round the edges: the pictures offered with a link for calling someone.
QImage callButton(const QSize &size, const QString &text)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient green(0, 0, 0, size.height());
    green.setColorAt(0, QColor(0x8a, 0xe2, 0x34));
    green.setColorAt(1, QColor(0x4e, 0x9a, 0x06));
    p.setPen(QColor(0x3a, 0x73, 0x04));
    p.setBrush(green);
    // The half-pixel offset puts the one-pixel border on whole pixels, so its straight parts stay
    // sharp under antialiasing. A radius of half the height makes the ends round.
    const QRectF body(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    // The receiver, then the text, in the largest bold face that fits.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(5, 0, 16, size.height()), Qt::AlignCenter, QString(QChar(0x260e)));
    font.setBold(true);
    const QRectF room(21, 0, size.width() - 25, size.height());
    // Tries 11, 10, 9 and 8 pixels. If even 8 is too wide, the loop simply ends with 8 set and the
    // text is drawn at that size all the same.
    for (int pixels = 11; pixels > 7; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= room.width())
            break;
    }
    p.setFont(font);
    p.drawText(room, Qt::AlignCenter, text);
    return image;
}

// Maps a kind from the table to its drawing. Only the prefix of the layout and stationery kinds is
// checked: "layout-wide" passes on "wide", and an unknown ending takes the default of the function
// called. Other unknown kinds throw.
QImage drawn(Theme &theme, const QString &kind)
{
    if (kind == QLatin1String("splash"))
        return splash(theme);
    if (kind == QLatin1String("tray"))
        return trayPicture(theme);
    if (kind == QLatin1String("call-button"))
        return callButton(QSize(70, 23), QStringLiteral("Zadzwoń"));
    if (kind == QLatin1String("add-button"))
        return callButton(QSize(118, 23), QStringLiteral("Dodaj kontakt"));
    if (kind.startsWith(QLatin1String("layout-")))
        return layoutSketch(kind.mid(7));
    if (kind.startsWith(QLatin1String("stationery-")))
        return stationery(kind.mid(11));
    throw Failure(QStringLiteral("no drawing named %1").arg(kind));
}

// The frames of an animation strip of the theme (frames in rows of squares),
// without the first, which is the idle picture.
std::vector<QImage> animationFrames(const QString &root, const QString &name, int size)
{
    // Reads the strip straight from the theme folder, past Theme, so it gets neither the skin's
    // style nor the SVG fallback.
    const QString path = QStringLiteral("%1/%2x%2/%3.png").arg(root).arg(size).arg(name);
    const QImage strip(path);
    if (strip.isNull())
        throw Failure(QStringLiteral("cannot read the animation %1").arg(path));
    std::vector<QImage> frames;
    // Goes row by row, left to right, and ignores a remainder narrower than a full square. A 128 x
    // 64 strip with size 32 has 8 squares, of which 7 are returned. The size must be above zero,
    // as it is the step of both loops.
    for (int y = 0; y + size <= strip.height(); y += size)
        for (int x = 0; x + size <= strip.width(); x += size)
            frames.push_back(strip.copy(x, y, size, size));
    // A strip with a single frame keeps it, since saveGif needs at least one.
    if (frames.size() > 1)
        frames.erase(frames.begin());
    return frames;
}

// Which skin to make and how. The defaults describe a run without skin arguments, which needs no
// second theme.
struct SkinChoice
{
    QString name = kFirstSkin;
    QString style = QStringLiteral("plain");
    QString secondRoot;
    // Goes by the name alone. Giving the first skin's name on the command line, with whatever
    // style, also makes the shared pictures.
    bool first() const { return name == kFirstSkin; }
};

// Reads the table completely, then writes the skin, then, for the first skin alone, everything
// shared. Because all lines are collected first, a list's size line may come after its pictures.
void build(const QString &tablePath, const QString &themeRoot, const QString &programFolder,
           const SkinChoice &choice)
{
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Failure(QStringLiteral("cannot read %1").arg(tablePath));
    Theme theme(themeRoot, choice.style, choice.secondRoot);
    std::map<QString, int> sizes;
    std::map<QString, std::map<int, Picture>> entries;
    struct FileEntry
    {
        QString path;
        Picture picture;
        int size;
    };
    std::vector<FileEntry> files;
    std::vector<std::pair<QString, QString>> drawings;         // path, kind
    std::vector<std::tuple<QString, QString, int>> animations; // path, icon, size
    std::map<QString, QStringList> descriptions;               // emoticon set, lines

    QTextStream in(&table);
    int lineNo = 0;
    while (!in.atEnd()) {
        // Counted before blank lines and remarks are skipped, so the number in a message is the
        // one an editor shows.
        ++lineNo;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList t = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // Builds the error without throwing it. The throw stands at each call, so it is plain to
        // see there that the branch ends.
        auto bad = [&] {
            return Failure(QStringLiteral("%1:%2: cannot read the line").arg(tablePath).arg(lineNo));
        };
        if (t.size() < 3)
            throw bad();
        Picture picture;
        // Stops at the first word that is not a modifier; whatever follows on the line is ignored.
        auto takeMods = [&](int from) {
            for (int i = from; i < t.size() && isModifier(t[i]); ++i)
                picture.mods << t[i];
        };
        bool ok = false;
        if (t[0] == QLatin1String("size")) {
            const int size = t[2].toInt(&ok);
            if (!ok || !kLists.contains(t[1]))
                throw bad();
            // A repeated size line replaces the earlier one, unlike a repeated picture index,
            // which is an error.
            sizes[t[1]] = size;
        } else if (t[0] == QLatin1String("drawn")) {
            drawings.emplace_back(t[1], t[2]);
        } else if (t[0] == QLatin1String("animation")) {
            if (t.size() < 4)
                throw bad();
            // The number is checked only after the entry is stored. That does no harm, as a bad
            // number throws and ends the whole run; the file and emoticon branches work the same
            // way.
            animations.emplace_back(t[1], t[2], t[3].toInt(&ok));
            if (!ok)
                throw bad();
        } else if (t[0] == QLatin1String("emoticon")) {
            // emoticon <set> <file.gif> <icon> <size> <text>...
            if (t.size() < 6)
                throw bad();
            picture.icon = t[3];
            files.push_back({QStringLiteral("Emoticons/%1/%2").arg(t[1], t[2]), picture, t[4].toInt(&ok)});
            if (!ok)
                throw bad();
            // Becomes one line of the set's Description.txt: the file name and each text in
            // quotes, separated by commas, such as "smile.gif",":)",":-)". Texts cannot contain
            // spaces, because the table line is split at them.
            QStringList fields{QLatin1Char('"') + t[2] + QLatin1Char('"')};
            for (int i = 5; i < t.size(); ++i)
                fields << QLatin1Char('"') + t[i] + QLatin1Char('"');
            descriptions[t[1]] << fields.join(QLatin1Char(','));
        } else if (t[0] == QLatin1String("file")) {
            if (t.size() < 4)
                throw bad();
            picture.icon = t[2];
            takeMods(4);
            files.push_back({t[1], picture, t[3].toInt(&ok)});
            if (!ok)
                throw bad();
        } else {
            const int index = t[1].toInt(&ok);
            if (!ok || index < 0 || !kLists.contains(t[0]))
                throw bad();
            picture.icon = t[2];
            takeMods(3);
            // emplace leaves an existing entry alone and reports it through second, so a doubled
            // index is caught rather than silently replaced.
            if (!entries[t[0]].emplace(index, picture).second)
                throw Failure(QStringLiteral("%1:%2: index given twice").arg(tablePath).arg(lineNo));
        }
    }

    const QString skin = programFolder + QStringLiteral("/Skins/") + choice.name + QLatin1Char('/');
    QString ini = QStringLiteral("; Made by the build from resources/skin/crayon.map (%1 style).\n[Size]\n")
                      .arg(choice.style);
    // Follows kLists rather than the map, so the sections come in loading order and not
    // alphabetically. Lists without a size line are left out.
    for (const QString &list : kLists)
        if (sizes.count(list))
            ini += QStringLiteral("%1=%2\n").arg(list).arg(sizes[list]);
    std::map<QString, std::vector<QImage>> rendered;
    for (const QString &list : kLists) {
        // A list with pictures but no size is skipped without a message, and one with a size but
        // no pictures has only its line under [Size].
        if (!sizes.count(list) || entries[list].empty())
            continue;
        const int size = sizes[list];
        const int last = entries[list].rbegin()->first;
        ini += QStringLiteral("\n[%1]\n").arg(list);
        // Runs over every index up to the highest and fills gaps with transparent pictures, so
        // numbering has no holes. With only 0 and 3 in the table, 1 and 2 become 001-blank.ico and
        // 002-blank.ico.
        for (int index = 0; index <= last; ++index) {
            auto it = entries[list].find(index);
            const Picture picture =
                it != entries[list].end() ? it->second : Picture{QStringLiteral("blank"), {}};
            const QImage image = render(theme, picture, size);
            const QString base = picture.icon.section(QLatin1Char('/'), -1);
            // Three digits and the icon's last name part: index 7 of actions/go-down becomes
            // 007-go-down.ico. The index keeps names apart when one icon is used several times in
            // a list.
            const QString name = QStringLiteral("%1-%2.ico").arg(index, 3, 10, QLatin1Char('0')).arg(base);
            save(image, skin + list + QLatin1Char('/') + name, "ico");
            ini += QStringLiteral("Picture%1=%2\n").arg(index).arg(name);
            rendered[list].push_back(image);
        }
    }
    ensureFolder(skin + QStringLiteral("Skin.ini"));
    QFile iniFile(skin + QStringLiteral("Skin.ini"));
    if (!iniFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || iniFile.write(ini.toUtf8()) < 0)
        throw Failure(QStringLiteral("cannot write Skin.ini"));
    iniFile.close();

    // Needs the rendered lists, so it has to come after the loop above.
    save(preview(rendered, QSize(240, 180), choice.style), skin + QStringLiteral("preview.png"), "png");
    save(preview(rendered, QSize(160, 120), choice.style), skin + QStringLiteral("wizard.png"), "png");
    // Every skin has its own pictures of its folder; the rest is made once.
    const QString ownFolder = QStringLiteral("Skins/") + kFirstSkin + QLatin1Char('/');
    for (const FileEntry &f : files) {
        // The table names these files by the first skin's folder. For another skin that prefix is
        // swapped for its own folder, so Skins/Crayon/x.png lands as x.png in the folder being
        // built.
        if (f.path.startsWith(ownFolder))
            saveFile(render(theme, f.picture, f.size), skin + f.path.mid(ownFolder.size()));
        else if (choice.first())
            saveFile(render(theme, f.picture, f.size), programFolder + QLatin1Char('/') + f.path);
    }
    // The other skins end here; the shared pictures would come out in the wrong style if every
    // skin wrote them.
    if (!choice.first())
        return;
    save(aboutLogo(theme), programFolder + QStringLiteral("/Images/zarvo_tessarium_about.png"), "png");
    for (const auto &[path, kind] : drawings)
        saveFile(drawn(theme, kind), programFolder + QLatin1Char('/') + path);
    for (const auto &[path, icon, size] : animations)
        saveGif(animationFrames(themeRoot, icon, size), programFolder + QLatin1Char('/') + path);
    // Has to follow the loop over files: saving a set's pictures creates its folder, and nothing
    // here does so. Each emoticon line adds both a picture and a description, so the folder of
    // every set exists by now.
    for (const auto &[set, lines] : descriptions) {
        // The emoticon texts are ASCII, so the file reads the same in any code page.
        QFile f(programFolder + QStringLiteral("/Emoticons/") + set + QStringLiteral("/Description.txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1()) < 0)
            throw Failure(QStringLiteral("cannot write %1").arg(f.fileName()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any text is drawn or measured, as QFont and QFontMetrics depend on it.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument, so three arguments make 4 and six make
    // 7. Nothing between is accepted: skin, style and second theme go together.
    if (args.size() != 4 && args.size() != 7) {
        std::fprintf(stderr, "usage: skin_builder <table> <theme folder> <program folder> "
                             "[<skin> <style> <second theme folder>]\n");
        return 2;
    }
    SkinChoice choice;
    if (args.size() == 7)
        choice = {args[4], args[5], args[6]};
    // Exit code 1 means the build failed and 2 a wrong call. Files written before a failure stay
    // where they are.
    try {
        build(args[1], args[2], args[3], choice);
    } catch (const Failure &e) {
        std::fprintf(stderr, "skin_builder: %s\n", e.what());
        return 1;
    }
    return 0;
}
