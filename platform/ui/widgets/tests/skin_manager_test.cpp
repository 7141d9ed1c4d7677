/*
 * Checks how the skin manager fills image lists from a skin's Skin.ini, and how it keeps the
 * result as strips in a cache folder. A test hooks its lists to the manager, sets the cache folder
 * and then calls LoadSkin(); a second set of lists with the same cache folder reads the strips
 * instead of the pictures. The SkinFolder tests write small skins of their own, while the
 * ProgramSkin tests load the skins of the program folder. Pictures have one plain colour where
 * possible, so that a single pixel tells which one landed at an index.
 */
#include "platform/ui/widgets/skin_manager.h"

#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using testing::HasSubstr;

namespace {

QImage solid(QColor colour, int size = 16)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The fourteen lists of a main window, hooked to one skin manager.
struct Lists
{
    // The manager is given the addresses of these elements, so a Lists object must stay in place
    // while it is used. Declaring the array first also makes the lists outlive the manager.
    std::array<TZvImageList, TZvSkinMgr::ListCount> images;
    TZvSkinMgr mgr;
    explicit Lists(const QString &cacheFolder)
    {
        // Every list has to be hooked and the cache folder set before LoadSkin() is called.
        for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
            mgr.List(TZvSkinMgr::ListId(i)) = &images[size_t(i)];
        mgr.SetCacheFolder(cacheFolder);
    }
    TZvImageList &operator[](TZvSkinMgr::ListId id) { return images[size_t(id)]; }
};

// A skin in a temporary folder: "Skin.ini" and pictures written by the test.
class SkinFolder : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir(skin()).mkpath(QStringLiteral("."))); }
    // Ends in a slash, so the helpers below append relative names directly.
    QString skin() const { return dir.path() + QStringLiteral("/Skins/Test/"); }
    QString ini() const { return skin() + QStringLiteral("Skin.ini"); }
    void writeIni(const QByteArray &text)
    {
        // Truncating lets a test write the file again for its next case without leftovers of a
        // longer text.
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The format is passed apart from the file name, so a test can store data that does not match
    // the extension.
    void writePicture(const QString &relative, const QImage &image, const char *format)
    {
        const QString path = skin() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QImageWriter(path, format).write(image)) << qPrintable(path);
    }
    void writeBytes(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(skin() + relative).absolutePath());
        QFile f(skin() + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Menu: red, green, blue icons.
    void writeMenu()
    {
        writePicture(QStringLiteral("Menu/r.ico"), solid(Qt::red), "ico");
        writePicture(QStringLiteral("Menu/g.ico"), solid(Qt::green), "ico");
        writePicture(QStringLiteral("Menu/b.ico"), solid(Qt::blue), "ico");
    }

    // Skin and cache are separate folders, which lets a test see that loading writes to the cache
    // and not into the skin.
    QTemporaryDir dir;
    QTemporaryDir cache;
};

} // namespace

TEST_F(SkinFolder, LoadsPicturesInKeyOrderAndSkipsUnsupportedTypes)
{
    writeMenu();
    // The contents are a valid PNG under a GIF name, so the file is passed over for its type. A
    // supported picture that cannot be read would stop the load instead.
    writePicture(QStringLiteral("Menu/anim.gif"), solid(Qt::yellow), "png");
    // At 20 by 12 against a 16 pixel list, the bitmap is four columns too wide and four rows too
    // short. The black pixel at (5, 5) lies inside both sizes and must survive.
    QImage bitmap(20, 12, QImage::Format_RGB32); // smaller than the list: extended
    bitmap.fill(Qt::magenta);
    bitmap.setPixel(5, 5, qRgb(0, 0, 0));
    writePicture(QStringLiteral("Menu/dot.bmp"), bitmap, "bmp");
    // Indexes follow the order of the lines, not of the key names: z gives 0 (blue), a is skipped,
    // m gives 1 (red) and k gives 2 (the bitmap). Sorted by name, the bitmap would come first.
    writeIni("[Size]\nMenu=16\n[Menu]\nz=b.ico\na=anim.gif\nm=R.ico\nk=dot.bmp\n");
    // The key says R.ico while writeMenu() wrote r.ico. On a case-sensitive file system that is
    // another file, so it is written here as well.
    writePicture(QStringLiteral("Menu/R.ico"), solid(Qt::red), "ico");

    Lists lists(cache.path());
    lists.mgr.LoadSkin(ini());
    EXPECT_TRUE(lists.mgr.Active());
    EXPECT_EQ(lists.mgr.ConfigFile(), ini());
    TZvImageList &menu = lists[TZvSkinMgr::Menu];
    ASSERT_EQ(menu.Count(), 3); // the GIF takes no index
    EXPECT_EQ(menu.Image(0).pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(menu.Image(1).pixelColor(3, 3), QColor(Qt::red));
    // The bitmap's top-left colour is clear, other pixels stay.
    EXPECT_EQ(qAlpha(menu.Image(2).pixel(0, 0)), 0);
    EXPECT_EQ(menu.Image(2).pixel(5, 5), qRgb(0, 0, 0));
    // Lists without a size stay empty.
    EXPECT_EQ(lists[TZvSkinMgr::Sections].Count(), 0);
    EXPECT_EQ(lists[TZvSkinMgr::Settings].Count(), 0);

    // The second load reads the strips and gives the same pictures, indexes
    // included, although the section names one key more than there are pictures.
    Lists again(cache.path());
    again.mgr.LoadSkin(ini());
    TZvImageList &cached = again[TZvSkinMgr::Menu];
    ASSERT_EQ(cached.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cached.Image(i), menu.Image(i)) << i;
}

TEST_F(SkinFolder, MissingOrBrokenPictureStopsTheLoadWithItsName)
{
    writeMenu();
    writePicture(QStringLiteral("Safe/a.ico"), solid(Qt::cyan), "ico");
    writeBytes(QStringLiteral("Settings/broken.ico"), QByteArray("not an icon at all"));
    struct Case
    {
        const char *menu;
        const char *message;
        int safeCount; // Safe loads after Menu, before Settings
    };
    // Lists load in the manager's own order, whatever the order of the sections: [Safe] stands
    // first in the file but loads after Menu. In the first case Menu fails at its second picture,
    // so Safe stays at 0. In the second, Menu and Safe are done before Settings fails, so Safe has
    // 1. The message names only the file, without the folder Sub.
    for (const Case &c :
         {Case{"[Menu]\n1=r.ico\n2=Sub\\gone.ico\n3=g.ico\n", "Nie można odczytać pliku gone.ico", 0},
          Case{"[Menu]\n1=r.ico\n[Settings]\n1=broken.ico\n", "Nie można odczytać pliku broken.ico", 1}}) {
        SCOPED_TRACE(c.menu);
        writeIni(QByteArray("[Size]\nMenu=16\nSafe=16\nSettings=16\n[Safe]\n1=a.ico\n") + c.menu);
        // A new cache for each case, so strips written in one cannot stand in for pictures in the
        // next.
        QTemporaryDir freshCache;
        Lists lists(freshCache.path());
        try {
            lists.mgr.LoadSkin(ini());
            FAIL() << "no error";
        } catch (const ESkinError &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(c.message));
        }
        // Lists before the failing one keep their pictures.
        EXPECT_GE(lists[TZvSkinMgr::Menu].Count(), 1);
        // A failed load is not rolled back: the lists hold whatever was loaded before the error.
        EXPECT_EQ(lists[TZvSkinMgr::Safe].Count(), c.safeCount);
    }
}

TEST_F(SkinFolder, StripsAreWrittenOnceAndUsedUntilDeleted)
{
    writeMenu();
    writeIni("[Size]\nMenu=16\n[Menu]\n1=r.ico\n2=g.ico\n");
    {
        Lists lists(cache.path());
        lists.mgr.LoadSkin(ini());
        const QString strips = lists.mgr.StripFolder(TZvSkinMgr::Menu);
        EXPECT_TRUE(strips.startsWith(cache.path()));
        EXPECT_TRUE(QFileInfo::exists(strips + QStringLiteral("bitmap.dat")));
        EXPECT_TRUE(QFileInfo::exists(strips + QStringLiteral("mask.dat")));
        EXPECT_FALSE(
            QFileInfo::exists(skin() + QStringLiteral("Menu/bitmap.dat"))); // the skin is not written
    }
    // The picture changes on disk but the strips do not, so the next load still gives red. After a
    // skin's picture is edited, its strips have to be deleted for the change to show.
    writePicture(QStringLiteral("Menu/r.ico"), solid(Qt::black), "ico");
    Lists stale(cache.path());
    stale.mgr.LoadSkin(ini());
    EXPECT_EQ(stale[TZvSkinMgr::Menu].Image(0).pixelColor(3, 3), QColor(Qt::red));

    // A strip too narrow for the list is not trusted: the pictures are read again.
    ASSERT_TRUE(
        solid(Qt::white).save(stale.mgr.StripFolder(TZvSkinMgr::Menu) + QStringLiteral("bitmap.dat"), "bmp"));
    // The strip written above is 16 pixels wide, room for one picture where the section names two.
    // The manager goes back to the files, and now the black icon appears.
    Lists reread(cache.path());
    reread.mgr.LoadSkin(ini());
    ASSERT_EQ(reread[TZvSkinMgr::Menu].Count(), 2);
    EXPECT_EQ(reread[TZvSkinMgr::Menu].Image(0).pixelColor(3, 3), QColor(Qt::black));
}

TEST_F(SkinFolder, UnreasonablePictureSizeLeavesTheListEmpty)
{
    writeMenu();
    // One size is far too large and one is negative. Neither makes LoadSkin() throw, and Menu
    // stays empty although its picture exists.
    writeIni("[Size]\nMenu=100000\nSafe=-3\n[Menu]\n1=r.ico\n");
    Lists lists(cache.path());
    lists.mgr.LoadSkin(ini());
    EXPECT_EQ(lists[TZvSkinMgr::Menu].Count(), 0);
}

TEST_F(SkinFolder, ApplyingLoadsOnlyWhatIsNeeded)
{
    writeIni("[Size]\n");
    const QString path = TZvSkinMgr::SkinConfigPath(dir.path(), QStringLiteral("Test"));
    // Both sides are made canonical because the two paths may be spelled differently. That works
    // only for an existing file, which is why Skin.ini is written first.
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(ini()).canonicalFilePath());
    TZvSkinMgr mgr;
    mgr.SetCacheFolder(cache.path());
    // With false, a load is needed only while this skin is not the loaded one. With true it is
    // needed even then, but a skin without a configuration file is never loaded, forced or not.
    EXPECT_TRUE(mgr.NeedsLoad(path, false));
    EXPECT_FALSE(mgr.NeedsLoad(TZvSkinMgr::SkinConfigPath(dir.path(), QStringLiteral("Other")), true));
    mgr.LoadSkin(path);
    EXPECT_FALSE(mgr.NeedsLoad(path, false));
    EXPECT_TRUE(mgr.NeedsLoad(path, true));
    EXPECT_THAT(TZvSkinMgr::MissingSkinMessage(QStringLiteral("Comic")).toStdString(),
                HasSubstr("Motyw graficzny Comic nie istnieje lub jest niekompletny."));
}

TEST(SkinImage, CornersOfTheBackgroundColourTakeTheButtonFace)
{
    QImage picture = solid(Qt::white, 8);
    // Red pixels close off (5, 5) on its four sides only. The diagonal neighbour (4, 4) stays
    // white and is reached from outside, so the fill must not pass through diagonals, or (5, 5)
    // would turn grey too.
    picture.setPixel(3, 3, qRgb(255, 0, 0));
    // A white pixel walled in by red is not reached from the corners.
    for (const QPoint p : {QPoint(5, 4), QPoint(5, 6), QPoint(4, 5), QPoint(6, 5)})
        picture.setPixel(p, qRgb(255, 0, 0));
    TZvImageList list;
    list.SetSize(8);
    list.AddImage(picture);
    // The grey passed here plays the button face: it replaces the white connected to the corners,
    // while the red pixels and the enclosed white one keep their colours.
    const QImage glyph = AssignSkinImage(list, 0, QColor(Qt::gray)).toImage();
    EXPECT_EQ(glyph.pixelColor(0, 0), QColor(Qt::gray));
    EXPECT_EQ(glyph.pixelColor(7, 7), QColor(Qt::gray));
    EXPECT_EQ(glyph.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(glyph.pixelColor(5, 5), QColor(Qt::white));
    // The list holds one picture, so index 1 is past the end and gives a null pixmap.
    EXPECT_TRUE(AssignSkinImage(list, 1, QColor(Qt::gray)).isNull());
}

TEST(ProgramSkin, EveryListAndNamedPictureOfCrayonLoads)
{
    const QString program = zv::test::programDir();
    QTemporaryDir cache;
    // The strips go to a temporary cache, so this load starts from the pictures of the skin and
    // not from strips left by an earlier run.
    Lists lists(cache.path());
    lists.mgr.LoadSkin(TZvSkinMgr::SkinConfigPath(program, QStringLiteral("Crayon")));
    for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
        EXPECT_GT(lists.images[size_t(i)].Count(), 0)
            << qPrintable(TZvSkinMgr::SectionName(TZvSkinMgr::ListId(i)));
    // The highest indexes windows ask for.
    EXPECT_GE(lists[TZvSkinMgr::Sections].Count(), 10);
    // Counts are one more than the highest index: 131 pictures allow indexes up to 130. Removing a
    // line from a section would also shift each picture after it.
    EXPECT_GE(lists[TZvSkinMgr::Menu].Count(), 131);
    EXPECT_GE(lists[TZvSkinMgr::MsgStatus].Count(), 22);
    EXPECT_GE(lists[TZvSkinMgr::MailFolders].Count(), 10);
    EXPECT_GE(lists[TZvSkinMgr::MailTask].Count(), 8);
    EXPECT_GE(lists[TZvSkinMgr::Settings].Count(), 28);
    EXPECT_GE(lists[TZvSkinMgr::Contacts].Count(), 6);
    EXPECT_GE(lists[TZvSkinMgr::Invitation].Count(), 4);
    EXPECT_GE(lists[TZvSkinMgr::Safe].Count(), 4);
    EXPECT_GE(lists[TZvSkinMgr::Calendar].Count(), 12);
    EXPECT_GE(lists[TZvSkinMgr::Anniversaries].Count(), 3);
    EXPECT_EQ(lists[TZvSkinMgr::Menu].Width(), 16);
    EXPECT_EQ(lists[TZvSkinMgr::Sections].Width(), 32);
    // An opaque or partly opaque centre shows that a picture was really drawn at this index, which
    // the count alone does not tell.
    EXPECT_GT(qAlpha(lists[TZvSkinMgr::Menu].Image(85).pixel(8, 8)), 0);

    // Partly transparent edges survive the strips unchanged.
    Lists again(cache.path());
    again.mgr.LoadSkin(lists.mgr.ConfigFile());
    // Compares whole images, so alpha values between clear and opaque must come back from the
    // cache exactly.
    EXPECT_EQ(again[TZvSkinMgr::Sections].Image(1), lists[TZvSkinMgr::Sections].Image(1));

    // These files are looked up by path under the program folder, so the exact case of each name
    // matters on a case-sensitive file system.
    for (const char *file : {"Skins/Crayon/preview.png",
                             "Skins/Crayon/wizard.png",
                             "Skins/Crayon/system/agent_on.ico",
                             "Skins/Crayon/system/agent_off.ico",
                             "Skins/Crayon/system/new_mail.ico",
                             "Images/zarvo_tessarium_about.png",
                             "Notifier/mail.gif",
                             "Notifier/sms.gif",
                             "Sounds/whistleshort.wav",
                             "Sounds/truckhorn.wav",
                             "Sounds/Clock.wav",
                             "Images/zarvo_tessarium_splash.png",
                             "Images/normal_layout.png",
                             "Images/wide_layout.png",
                             "Images/compact_layout.png",
                             "Images/vertical_layout.png",
                             "Images/information.ico",
                             "Images/warning.ico",
                             "Images/error.ico",
                             "Images/confirmation.ico",
                             "Skins/Crayon/Summary/weather-sun.bmp",
                             "Images/zarvo.png",
                             "Images/tray.png",
                             "FavIcons/0.ico",
                             "FavIcons/1.ico",
                             "Images/SkypeButtons/call_green_transparent_70x23.png",
                             "Images/SkypeButtons/add_green_transparent_118x23.png",
                             "Emoticons/Statyczne1/Description.txt"})
        EXPECT_TRUE(QFileInfo::exists(program + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_FALSE(QImage(program + QStringLiteral("/Notifier/mail.gif")).isNull());
    // The reader has to recognise the format from the contents, since the extension says nothing
    // about it.
    QImageReader busy(program + QStringLiteral("/Images/transmission.dat"));
    EXPECT_GT(busy.imageCount(), 1); // an animated GIF whatever its name
    EXPECT_FALSE(busy.read().isNull());
}

// The settings wizard offers four skins: each loads with as many pictures in
// every list as Crayon, and has its previews and tray icons.
TEST(ProgramSkin, TheOtherSkinsMatchCrayon)
{
    const QString program = zv::test::programDir();
    QTemporaryDir cache;
    Lists crayon(cache.path());
    crayon.mgr.LoadSkin(TZvSkinMgr::SkinConfigPath(program, QStringLiteral("Crayon")));
    for (const char *name : {"Comic", "Modern", "Office"}) {
        SCOPED_TRACE(name);
        // All skins share one cache folder, and Crayon's strips are already in it. Strips must
        // therefore be kept apart by skin.
        Lists other(cache.path());
        other.mgr.LoadSkin(TZvSkinMgr::SkinConfigPath(program, QLatin1String(name)));
        // Code asks for pictures by index, so a skin with fewer entries in a section would leave
        // some indexes empty.
        for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
            EXPECT_EQ(other.images[size_t(i)].Count(), crayon.images[size_t(i)].Count())
                << qPrintable(TZvSkinMgr::SectionName(TZvSkinMgr::ListId(i)));
        // Equal counts would also result from loading Crayon's pictures again; a different first
        // toolbar picture rules that out.
        EXPECT_NE(other[TZvSkinMgr::Toolbar].Image(0), crayon[TZvSkinMgr::Toolbar].Image(0));
        for (const char *file :
             {"wizard.png", "preview.png", "system/agent_on.ico", "system/new_mail.ico", "Summary/info.bmp"})
            EXPECT_FALSE(
                QImage(
                    QStringLiteral("%1/Skins/%2/%3").arg(program, QLatin1String(name), QLatin1String(file)))
                    .isNull())
                << file;
    }
}
