/*
 * Exercises the picture viewer window: loading, reuse, zooming, printing and saving. Each test
 * writes its pictures into a temporary folder and opens them either with LoadPicture on a local
 * form or with the static ShowPicture, which keeps one shared window. LoadPicture throws on a bad
 * file, while ShowPicture turns the failure into a message and a null result. Still pictures and
 * GIFs go to separate controls, and the tests tell them apart by visibility.
 */
#include "platform/ui/widgets/image_view_form.h"
#include "testsupport/qt_wait.h"

#include "platform/core/error.h"
#include "platform/ui/scripted_user_interface.h"
#include "widget_test_helpers.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using zv::test::whenShown;

namespace {

QString writePicture(const QTemporaryDir &dir, const QString &name, QSize size = QSize(120, 80))
{
    const QString path = dir.filePath(name);
    // Qt's image writer has no GIF support, so ready-made bytes are written and the size argument
    // is ignored.
    if (name.endsWith(QLatin1String(".gif"))) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(zv::test::tinyGif());
        return path;
    }
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    // The format comes from the file suffix.
    picture.save(path);
    return path;
}

struct Shown
{
    bool still;
    bool animated;
};

// isVisible is true only when the parent window is shown as well, so the form has to be shown
// before this is asked.
Shown shown(const TImageViewForm &form) { return {form.Image->isVisible(), form.GIFAnimator->isVisible()}; }

class ImageViewFormats : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(ImageViewFormats, ShowsTheFileInExactlyOneControlWithItsNameAsCaption)
{
    QTemporaryDir dir;
    const QString name = QLatin1String(GetParam());
    const bool gif = name.endsWith(QLatin1String(".gif"));
    TImageViewForm form;
    form.show();
    // With nothing loaded, neither control may be visible.
    EXPECT_FALSE(form.Image->isVisible() || form.GIFAnimator->isVisible());
    form.LoadPicture(writePicture(dir, name));
    EXPECT_EQ(form.windowTitle(), name);
    EXPECT_EQ(shown(form).still, !gif);
    EXPECT_EQ(shown(form).animated, gif);
    // Printing is offered for still pictures only.
    EXPECT_EQ(form.PrintImage->isEnabled(), !gif);
    // The folder holds just this one file, so there is no neighbour to step to.
    EXPECT_FALSE(form.PrevImage->isEnabled());
    EXPECT_FALSE(form.NextImage->isEnabled());
    if (!gif) {
        EXPECT_EQ(form.Image->pixmap().size(), QSize(120, 80));
    }
}

// Tests are named by index because the file names contain dots and a Polish letter, which
// GoogleTest does not accept in test names. "skan.PNG" covers an upper-case suffix.
INSTANTIATE_TEST_SUITE_P(Files, ImageViewFormats,
                         ::testing::Values("zdjęcie.jpg", "skan.PNG", "rysunek.bmp", "ruch.gif"),
                         [](const auto &p) { return std::to_string(p.index); });

// Covers both ways of failing: the exception from LoadPicture for a still picture and a GIF, then
// the message and closed window from ShowPicture.
TEST(ImageViewForm, ABrokenFileClosesTheViewerAndShowsTheError)
{
    QTemporaryDir dir;
    for (const char *name : {"zepsuty.jpg", "zepsuty.gif"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write("to nie jest obraz");
    }
    TImageViewForm form;
    EXPECT_THROW(form.LoadPicture(dir.filePath(QStringLiteral("zepsuty.jpg"))), zv::Error);
    EXPECT_THROW(form.LoadPicture(dir.filePath(QStringLiteral("zepsuty.gif"))), zv::Error);

    auto scripted = std::make_unique<zv::ui::ScriptedUserInterface>();
    // Ownership moves into setUserInterface below, so this raw pointer is kept to read the
    // recorded messages; it is valid while the scripted interface stays installed.
    zv::ui::ScriptedUserInterface *ui = scripted.get();
    auto previous = zv::ui::setUserInterface(std::move(scripted));
    // The interface is program-wide, so the previous one must come back even if an assertion
    // leaves the test early.
    const auto restore = qScopeGuard([&] { zv::ui::setUserInterface(std::move(previous)); });

    QPointer<TImageViewForm> viewer = TImageViewForm::ShowPicture(writePicture(dir, QStringLiteral("a.png")));
    ASSERT_TRUE(viewer);
    // A good picture is already open here, so the failure has to close an existing viewer and not
    // just a new one.
    EXPECT_EQ(TImageViewForm::ShowPicture(dir.filePath(QStringLiteral("zepsuty.jpg"))), nullptr);
    // The window may be deleted only after events are processed, hence the wait.
    ZV_TRY_VERIFY(!viewer);
    EXPECT_EQ(TImageViewForm::Instance(), nullptr);
    ASSERT_EQ(ui->messages().size(), 1);
    EXPECT_TRUE(ui->messages().first().contains(QStringLiteral("zepsuty.jpg")));
    EXPECT_EQ(ui->records().first().icon, zv::ui::Icon::Error);
}

TEST(ImageViewForm, ASecondPictureReusesTheOpenWindow)
{
    QTemporaryDir dir;
    TImageViewForm *first = TImageViewForm::ShowPicture(writePicture(dir, QStringLiteral("a.png")));
    ASSERT_NE(first, nullptr);
    // The shared window outlives the test unless it is closed, and would then be reused by a later
    // one.
    const auto close = qScopeGuard([&] { first->close(); });
    TImageViewForm *second = TImageViewForm::ShowPicture(writePicture(dir, QStringLiteral("b.gif")));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("b.gif"));
    EXPECT_TRUE(first->GIFAnimator->isVisible());
    EXPECT_FALSE(first->Image->isVisible());
}

TEST(ImageViewForm, ALargePictureScrollsInAWindowNoLargerThanTheWorkAreaAndFitsOnRequest)
{
    QTemporaryDir dir;
    TImageViewForm form;
    form.LoadPicture(writePicture(dir, QStringLiteral("duży.png"), QSize(3000, 2000)));
    form.show();
    // Asks for far more than a usual screen so that the form has to limit itself to the available
    // area.
    form.resize(5000, 4000);
    const QSize area = form.screen()->availableGeometry().size();
    EXPECT_LE(form.width(), area.width());
    EXPECT_LE(form.height(), area.height());
    // Scroll bar ranges follow the layout, which may settle only after events have run.
    ZV_TRY_VERIFY(form.ScrollBox->horizontalScrollBar()->maximum() > 0);

    form.ZoomToFit->setChecked(true);
    const QSize viewport = form.ScrollBox->viewport()->size();
    const QSize fitted = form.Image->pixmap().size();
    EXPECT_TRUE(fitted.width() <= viewport.width() && fitted.height() <= viewport.height()) << fitted.width();
    // The fitted picture must touch at least one edge while staying inside both. In a 900 by 500
    // viewport, a 3:2 picture becomes 750 by 500 and touches top and bottom.
    EXPECT_TRUE(fitted.width() == viewport.width() || fitted.height() == viewport.height());

    form.ZoomToFit->setChecked(false);
    // Returning to full size shows that scaling did not replace the loaded picture.
    EXPECT_EQ(form.Image->pixmap().size(), QSize(3000, 2000));
}

TEST(ImageViewForm, PrintsThePictureToPdfAndPreviewsItFromTheCommand)
{
    QTemporaryDir dir;
    TImageViewForm form;
    form.LoadPicture(writePicture(dir, QStringLiteral("wydruk.jpg"), QSize(400, 300)));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("wydruk.pdf")));
    form.PaintPicture(printer);
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("/Image")) << "the page holds the picture";

    int pagesPainted = 0;
    // Registered before the trigger, because the preview runs modally and nothing after trigger()
    // executes until it is dismissed.
    whenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog *preview) {
        pagesPainted = preview->findChild<QPrintPreviewWidget *>()->pageCount();
        preview->reject();
    });
    form.PrintImage->trigger();
    EXPECT_EQ(pagesPainted, 1);
}

// Saving a still picture converts it to the format of the new name, here BMP to PNG, while a GIF
// has to come out byte for byte the same.
TEST(ImageViewForm, SavesTheStillPictureAndTheGifFile)
{
    QTemporaryDir dir;
    TImageViewForm form;
    form.LoadPicture(writePicture(dir, QStringLiteral("a.bmp")));
    ASSERT_TRUE(form.SavePictureTo(dir.filePath(QStringLiteral("kopia.png"))));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("kopia.png"))).size(), QSize(120, 80));

    form.LoadPicture(writePicture(dir, QStringLiteral("b.gif")));
    ASSERT_TRUE(form.SavePictureTo(dir.filePath(QStringLiteral("kopia.gif"))));
    QFile copy(dir.filePath(QStringLiteral("kopia.gif")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), zv::test::tinyGif());
}
