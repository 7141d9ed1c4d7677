/*
 * Tests a picture box bound to a table field: loading, showing, storing, saving and clearing, by
 * direct calls and through its menu commands. The fixture binds it to the "picture" field of three
 * people in name order and logs the edit callbacks in events. The last test covers a popup menu
 * that lists the table's rows and moves to the chosen one.
 */
#include "platform/db/tests/db_fixture.h"
#include "platform/ui/widgets/db_picture.h"
#include "testsupport/modal_dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>

using namespace zv::test;

namespace {

class DbPictureTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        addPeople({{QStringLiteral("Ala"), 30, 1},
                   {QStringLiteral("Bogdan"), 41, 1},
                   {QStringLiteral("Celina"), 52, 1}});
        table = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
        source = std::make_unique<TZvDataSource>(table.get());
        image.Binding().SetDataSource(source.get());
        image.Binding().SetDataField(QStringLiteral("picture"));
        // Both callbacks write to one list, so a test can check their order as well as their
        // number.
        image.BeforeEdit = [this](TDBJpegImage &) { events << "before"; };
        image.AfterEdit = [this](TDBJpegImage &) { events << "after"; };
    }
    // The sides differ, so a size check would also notice width and height being swapped.
    static QImage sample()
    {
        QImage img(16, 8, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        return img;
    }
    // The buffer writes straight into bytes, and the format name picks the Qt image writer.
    static QByteArray encoded(const char *format)
    {
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        sample().save(&b, format);
        return bytes;
    }

    QTemporaryDir files;
    std::unique_ptr<TZvTable> table;
    std::unique_ptr<TZvDataSource> source;
    // Declared after the table and the source, so it is destroyed before them.
    TDBJpegImage image;
    QStringList events;
};

TEST_F(DbPictureTest, LoadingABitmapStoresJpegAndShowsIt)
{
    EXPECT_TRUE(image.Picture().isNull());
    EXPECT_FALSE(image.ClearAction->isEnabled());
    EXPECT_TRUE(image.LoadAction->isEnabled());
    const QString bmp = files.filePath(QStringLiteral("zdjęcie.bmp"));
    ASSERT_TRUE(sample().save(bmp, "BMP"));
    ASSERT_TRUE(image.LoadFromFile(bmp));
    EXPECT_EQ(events, (QStringList{"before", "after"}));
    // Loading leaves the row in edit state; the test has to post it.
    table->Post();
    // The file was a BMP, so JPEG's opening bytes show that the picture was converted and not
    // copied as it was.
    EXPECT_TRUE(table->FieldByName("picture").AsBytes().startsWith("\xFF\xD8"));
    EXPECT_EQ(image.Picture().size(), QSize(16, 8));
    EXPECT_TRUE(image.ClearAction->isEnabled());

    table->Next();
    EXPECT_TRUE(image.Picture().isNull());
    EXPECT_FALSE(image.LoadFromFile(files.filePath(QStringLiteral("brak.jpg"))));
    // Going away and back makes the control show the picture from the stored row again.
    table->Prior();
    EXPECT_EQ(image.Picture().size(), QSize(16, 8));
}

TEST_F(DbPictureTest, MenuCommandsReportAFileThatDoesNotLoadOrSave)
{
    zv::test::ScriptedUi script;
    // Call this before triggering the command: the command opens a modal dialog and does not
    // return until it is closed. The file name is captured by value because the handler runs after
    // choose() has returned.
    const auto choose = [](const QString &file) {
        zv::test::whenModal<QFileDialog>([file](QFileDialog &dialog) {
            dialog.selectFile(file);
            static_cast<QDialog &>(dialog).accept(); // QFileDialog hides it
        });
    };
    const QString broken = files.filePath(QStringLiteral("zepsute.jpg"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The opening bytes are a JPEG's but the rest is text, so neither the name nor the start of
    // the file gives the failure away.
    f.write("\xFF\xD8 to nie jest obraz");
    f.close();
    choose(broken);
    image.LoadAction->trigger();
    EXPECT_TRUE(table->FieldByName("picture").IsNull());
    EXPECT_EQ(script->messages(),
              QStringList{QStringLiteral("Nie można wczytać obrazu z pliku \"%1\".").arg(broken)});

    // A name the writers do not know.
    script->clear();
    // With a picture stored, there is something to save, and the failure comes from the ".txt"
    // name alone.
    ASSERT_TRUE(image.StorePicture(sample()));
    const QString unknown = files.filePath(QStringLiteral("kopia.txt"));
    choose(unknown);
    image.SaveAction->trigger();
    EXPECT_FALSE(QFile::exists(unknown));
    EXPECT_EQ(script->messages(),
              QStringList{QStringLiteral("Nie można zapisać pliku \"%1\".").arg(unknown)});
}

TEST_F(DbPictureTest, StoredPicturesOfEveryReadableFormatShow)
{
    const QList<std::pair<const char *, QByteArray>> cases = {{"png", encoded("PNG")},
                                                              {"bmp", encoded("BMP")},
                                                              {"jpeg", encoded("JPEG")},
                                                              {"garbage", "not a picture"}};
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        table->Edit();
        // The bytes go in through the field, past the control, which has to notice the change and
        // work out the format from the content.
        table->FieldByName("picture").SetAsBytes(bytes);
        table->Post();
        // Bytes that are no picture are stored all the same, but the control shows nothing for
        // them.
        EXPECT_EQ(image.Picture().isNull(), std::string(what) == "garbage");
    }
}

TEST_F(DbPictureTest, SavingWithoutExtensionAndClearing)
{
    ASSERT_TRUE(image.StorePicture(sample()));
    const QString base = files.filePath(QStringLiteral("kopia"));
    // The extension is added only when the name has none: true gives "kopia.BMP", the default
    // "kopia.JPG".
    EXPECT_TRUE(image.SaveToFile(base, true));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".BMP")));
    EXPECT_TRUE(image.SaveToFile(base));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".JPG")));
    EXPECT_FALSE(image.SaveToFile(base + QStringLiteral(".txt")));

    events.clear();
    // The handler can veto the clearing; then no edit callback runs and the field keeps its
    // picture.
    image.OnClear = [](TDBJpegImage &, bool &clear) { clear = false; };
    image.ClearPicture();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(table->FieldByName("picture").IsNull());
    image.OnClear = nullptr;
    image.ClearPicture();
    EXPECT_TRUE(table->FieldByName("picture").IsNull());
    EXPECT_TRUE(image.Picture().isNull());
    // Comparing with the search for a program lets the test hold on machines with and without a
    // scanner program.
    EXPECT_EQ(image.ScanAction->isVisible(), !TDBJpegImage::ScannerProgram().isEmpty());
}

TEST_F(DbPictureTest, PopupMenuListsTheRowsAndChoosingMovesThere)
{
    TDBPopupMenu menu;
    menu.DataSet = table.get();
    menu.DataField = QStringLiteral("name");
    QString chosen;
    menu.OnSelectMenuItem = [&](QAction &item) { chosen = item.text(); };
    // The menu is never opened here, so its rows are filled in by hand.
    menu.Rebuild();
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Celina"));
    menu.actions().at(1)->trigger();
    // Actions follow the table's order, so the action at index 1 leads to record 2.
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(chosen, QStringLiteral("Bogdan"));
}

} // namespace
