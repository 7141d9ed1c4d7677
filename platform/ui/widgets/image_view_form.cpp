/*
 * Runs a single top-level picture window. ShowPicture creates or reuses the window behind
 * g_viewer, and LoadPicture fills one of two sources, FMovie for a GIF or FPicture for a still
 * image, and empties the other. Zooming and saving branch on that pair, while printing uses
 * FPicture alone. Show and resize events first bound the window to the screen's work area, then
 * rescale the picture when the fit command is checked.
 */
#include "platform/ui/widgets/image_view_form.h"

#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/logging.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>

namespace {

// The window deletes itself after closing (WA_DeleteOnClose); QPointer turns null once it is
// destroyed, and the next ShowPicture then builds a new one.
QPointer<TImageViewForm> g_viewer;

// Goes by the extension alone, in either case: "photo.GIF" counts, whatever the file contains.
bool isGif(const QString &fileName) { return QFileInfo(fileName).suffix().toLower() == QLatin1String("gif"); }

QString loadErrorText(const QString &fileName, const QString &reason)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a file name is not
    // taken for a placeholder.
    return QStringLiteral("Nie można wyświetlić obrazu \"%1\": %2")
        .arg(QFileInfo(fileName).fileName(), reason);
}

QAction *addCommand(QToolBar *bar, const char *name, const QString &caption, const QString &hint,
                    const char *themeIcon)
{
    QAction *action = bar->addAction(QIcon::fromTheme(QLatin1String(themeIcon)), caption);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

} // namespace

TImageViewForm::TImageViewForm(QWidget *mainWindow) : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("ImageViewForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    // Needs the size set above. With the main window's centre at (960, 540), the 640 by 480 window
    // has its own centre at (319, 239) and moves to (641, 301).
    if (mainWindow)
        move(mainWindow->geometry().center() - rect().center());

    ToolBar = addToolBar(QString());
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    SaveImage = addCommand(ToolBar, "SaveImage", QStringLiteral("Zapisz"), QStringLiteral("Zapisz jako"),
                           "document-save-as");
    PrintImage = addCommand(ToolBar, "PrintImage", QStringLiteral("Drukuj"), QStringLiteral("Drukuj"),
                            "document-print");
    ZoomToFit = addCommand(ToolBar, "ZoomToFit", QStringLiteral("Dopasuj"), QStringLiteral("Dopasuj do okna"),
                           "zoom-fit-best");
    ZoomToFit->setCheckable(true);
    ToolBar->addSeparator();
    PrevImage = addCommand(ToolBar, "PrevImage", QStringLiteral("Poprzedni"), QStringLiteral("Poprzedni"),
                           "go-previous");
    NextImage =
        addCommand(ToolBar, "NextImage", QStringLiteral("Następny"), QStringLiteral("Następny"), "go-next");
    PrevImage->setEnabled(false);
    NextImage->setEnabled(false);
    SetShowCaptions(true);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    // Lets the canvas grow with the viewport, which keeps a small picture centred; a larger one
    // gets scroll bars.
    ScrollBox->setWidgetResizable(true);
    auto *canvas = new QWidget;
    auto *layout = new QGridLayout(canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    GIFAnimator = new QLabel(canvas);
    GIFAnimator->setObjectName(QStringLiteral("GIFAnimator"));
    Image = new QLabel(canvas);
    Image->setObjectName(QStringLiteral("Image"));
    // Both labels share one grid cell and start hidden; LoadPicture shows the one that fits the
    // file and hides the other.
    for (QLabel *control : {GIFAnimator, Image}) {
        control->setAlignment(Qt::AlignCenter);
        control->hide();
        layout->addWidget(control, 0, 0, Qt::AlignCenter);
    }
    ScrollBox->setWidget(canvas);
    setCentralWidget(ScrollBox);

    connect(SaveImage, &QAction::triggered, this, &TImageViewForm::saveImageExecute);
    connect(PrintImage, &QAction::triggered, this, &TImageViewForm::printImageExecute);
    // toggled, unlike triggered, also fires when code changes the check state, so the picture
    // follows that too.
    connect(ZoomToFit, &QAction::toggled, this, &TImageViewForm::applyZoom);
}

TImageViewForm::~TImageViewForm() = default;

TImageViewForm *TImageViewForm::Instance() { return g_viewer; }

TImageViewForm *TImageViewForm::ShowPicture(const QString &fileName, QWidget *mainWindow)
{
    if (!g_viewer)
        g_viewer = new TImageViewForm(mainWindow);
    TImageViewForm *viewer = g_viewer;
    // Loading comes before show(), so a new window does not appear until its picture has been
    // read.
    try {
        viewer->LoadPicture(fileName);
    } catch (const zv::Error &e) {
        qCWarning(zvLogWidgets) << "Cannot show the picture" << fileName << ":" << e.text();
        viewer->close();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        return nullptr;
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void TImageViewForm::LoadPicture(const QString &fileName)
{
    FFileName = fileName;
    setWindowTitle(QFileInfo(fileName).fileName());
    // A GIF leaves FPicture empty, and PaintPicture draws from nothing else.
    PrintImage->setEnabled(!isGif(fileName));
    if (isGif(fileName)) {
        // Until release() the new movie belongs to this pointer, which frees it when the check
        // below throws; the old movie is replaced only after that check.
        auto movie = std::make_unique<QMovie>(fileName);
        if (!movie->isValid())
            throw zv::Error(0, loadErrorText(fileName, movie->lastErrorString()));
        delete FMovie;
        FMovie = movie.release();
        FMovie->setParent(this);
        FPicture = QPixmap();
        Image->clear();
        GIFAnimator->setMovie(FMovie);
        FMovie->start();
        Image->hide();
        GIFAnimator->show();
    } else {
        QImageReader reader(fileName);
        // Applies the orientation stored in the file, so a photo taken with the camera turned is
        // shown upright.
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (picture.isNull())
            throw zv::Error(0, loadErrorText(fileName, reader.errorString()));
        FPicture = QPixmap::fromImage(picture);
        // The label lets go of the movie before the movie is deleted.
        GIFAnimator->setMovie(nullptr);
        delete FMovie;
        FMovie = nullptr;
        GIFAnimator->hide();
        Image->show();
    }
    // Needed even with fitting off: for a still picture this call is what puts the pixmap into the
    // label.
    applyZoom();
}

void TImageViewForm::SetShowCaptions(bool show)
{
    ToolBar->setToolButtonStyle(show ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

bool TImageViewForm::SavePictureTo(const QString &fileName) const
{
    if (FMovie) {
        // Saving onto the source itself is already done; going on would remove the file that is to
        // be copied.
        if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(FFileName).absoluteFilePath())
            return true;
        // QFile::copy does not overwrite, so an existing target has to go first.
        QFile::remove(fileName);
        return QFile::copy(FFileName, fileName);
    }
    if (FPicture.isNull())
        return false;
    // An unknown extension gets the PNG format rather than a failure.
    const QByteArray format =
        QImageReader::supportedImageFormats().contains(QFileInfo(fileName).suffix().toLower().toLatin1())
            ? QByteArray()
            : QByteArray("PNG");
    // A null format lets save() choose by the extension, as for "scan.png"; "scan.xyz" is written
    // as PNG under that name.
    return FPicture.save(fileName, format.isEmpty() ? nullptr : format.constData());
}

void TImageViewForm::PaintPicture(QPrinter &printer) const
{
    QPainter painter(&printer);
    if (FPicture.isNull())
        return;
    // The printable area in pixels at the printer's resolution, the units the painter draws in.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A 400 by 200 picture on a 1000 by 1400 area is fitted into 999 by 1399 and becomes 999 by
    // 499. The rectangle is then centred from (0, 0), because outside full-page mode the painter's
    // origin is already the corner of the printable area.
    const QSize size = FPicture.size().scaled(page.size() - QSize(1, 1), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(QRect(QPoint(0, 0), page.size()).center());
    painter.drawPixmap(target, FPicture);
}

void TImageViewForm::saveImageExecute()
{
    const QString proposed = QFileInfo(QFileInfo(FFileName).absolutePath(), windowTitle()).filePath();
    const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("Zapisz jako"), proposed);
    if (target.isEmpty())
        return;
    if (!SavePictureTo(target))
        zv::ui::messageBox(QStringLiteral("Nie można zapisać pliku \"%1\".").arg(target),
                           zv::ui::Icon::Error);
}

void TImageViewForm::printImageExecute()
{
    if (FPicture.isNull())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("Podgląd wydruku"));
    // The preview asks again when the page settings change, so the drawing takes its measures from
    // the printer it is handed.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { PaintPicture(*p); });
    preview.exec();
}

void TImageViewForm::applyZoom()
{
    const bool fit = ZoomToFit->isChecked();
    const QSize area = ScrollBox->viewport()->size();
    if (FMovie) {
        const QSize natural = FMovie->frameRect().size();
        // An invalid QSize turns scaling off and the GIF plays at its own size; an empty frame
        // size takes the same way.
        FMovie->setScaledSize(fit && !natural.isEmpty() ? natural.scaled(area, Qt::KeepAspectRatio)
                                                        : QSize());
    } else if (!FPicture.isNull()) {
        // Scales from FPicture each time, not from the label's pixmap, so repeated resizing does
        // not blur the picture. 800 by 600 in a 400 by 400 viewport gives 400 by 300.
        Image->setPixmap(fit ? FPicture.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : FPicture);
    }
}

void TImageViewForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    keepWithinWorkArea();
    // A fit made by LoadPicture before the window was shown used a viewport not yet laid out, so
    // it is repeated here.
    if (ZoomToFit->isChecked())
        applyZoom();
}

void TImageViewForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    keepWithinWorkArea();
    if (ZoomToFit->isChecked())
        applyZoom();
}

void TImageViewForm::keepWithinWorkArea()
{
    const QScreen *display = screen();
    if (!display)
        return;
    const QSize area = display->availableGeometry().size();
    // A 2000 by 900 window on a 1920 by 1040 area becomes 1920 by 900. The resize sends another
    // resizeEvent, which ends there because the size then fits.
    const QSize bounded = size().boundedTo(area);
    if (bounded != size())
        resize(bounded);
}
