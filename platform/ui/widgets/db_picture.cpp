/*
 * Shows a picture held in a dataset field and lets the user replace, save, scan, print or clear
 * it; a second class offers dataset rows as a menu. The binding calls show(), which decodes the
 * field's bytes into FPicture and the label. Loading and scanning both end in StorePicture, which
 * encodes, puts the dataset in edit mode, writes the field and shows it again; ClearPicture
 * follows a similar path. The forms hook in through callbacks before and after the edit.
 */
#include "platform/ui/widgets/db_picture.h"

#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/logging.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

const QString TDBJpegImage::FileFilter = QStringLiteral(
    "All (*.jpg;*.jpeg;*.bmp;*.png)|*.jpg;*.jpeg;*.bmp;*.png|JPEG Image File (*.jpg)|*.jpg|JPEG Image File "
    "(*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|PNG Image File (*.png)|*.png");

namespace {

// "Caption|patterns|..." as a Qt file dialog filter.
QString qtFilter(const QString &filter)
{
    // Only the captions are used, as they already hold the patterns in brackets, and Qt separates
    // patterns by spaces: "All (*.jpg;*.png)|*.jpg;*.png" becomes "All (*.jpg *.png)". A last part
    // without a partner is dropped.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts.at(i);
        caption.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << caption;
    }
    return out.join(QStringLiteral(";;"));
}

QByteArray jpegOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    // JPEG has no alpha channel, so the picture is first brought to plain RGB. A failed write
    // gives an empty array, which StorePicture takes as failure.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        return QByteArray();
    return bytes;
}

} // namespace

TDBJpegImage::TDBJpegImage(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // The write callback is empty because StorePicture and ClearPicture put the value in the field
    // themselves.
    FBinding = new TZvFieldBinding(this, TZvFieldBinding::Access{[this](TZvField *f) { show(f); },
                                                                 [](TZvField &) {}, // written at once
                                                                 [this](bool) { updateActions(); }});
    PopupMenu = new QMenu(this);
    LoadAction = PopupMenu->addAction(QStringLiteral("Wczytaj z pliku..."), this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), qtFilter(FileFilter));
        if (!name.isEmpty() && !LoadFromFile(name))
            zv::ui::messageBox(QStringLiteral("Nie można wczytać obrazu z pliku \"%1\".").arg(name),
                               zv::ui::Icon::Error);
    });
    SaveAction = PopupMenu->addAction(QStringLiteral("Zapisz do pliku..."), this, [this] {
        QString selected;
        const QString name =
            QFileDialog::getSaveFileName(this, QString(), QString(), qtFilter(FileFilter), &selected);
        // The chosen filter matters when the name has no suffix: it decides between .BMP and .JPG.
        if (!name.isEmpty() && !SaveToFile(name, selected.startsWith(QLatin1String("Bitmaps"))))
            zv::ui::messageBox(QStringLiteral("Nie można zapisać pliku \"%1\".").arg(name),
                               zv::ui::Icon::Error);
    });
    ScanAction = PopupMenu->addAction(QStringLiteral("Skanuj..."), this, [this] { scan(); });
    PrintAction = PopupMenu->addAction(QStringLiteral("Drukuj..."), this, [this] {
        if (OnPrint)
            OnPrint(*this);
    });
    ClearAction = PopupMenu->addAction(QStringLiteral("Wyczyść"), this, [this] { ClearPicture(); });
    // The scanner is looked for once, here; a program installed later shows up with the next
    // control created.
    ScanAction->setVisible(!ScannerProgram().isEmpty());
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The dataset's state or OnPrint may have changed since the last show(), so the commands
        // are brought up to date before the menu opens.
        updateActions();
        PopupMenu->popup(mapToGlobal(at));
    });
    updateActions();
}

QString TDBJpegImage::ScannerProgram() { return QStandardPaths::findExecutable(QStringLiteral("scanimage")); }

bool TDBJpegImage::hasRow() const
{
    TZvDataSet *ds = FBinding->DataSource() ? FBinding->DataSource()->DataSet() : nullptr;
    return ds && ds->Active() && !ds->IsEmpty();
}

bool TDBJpegImage::hasPicture() const
{
    TZvField *f = FBinding->Field();
    // This asks the field and not FPicture, so bytes that do not decode still count and can be
    // cleared.
    return f && hasRow() && !f->IsNull();
}

void TDBJpegImage::updateActions()
{
    // Read-only blocks loading, scanning and clearing, while saving and printing stay possible.
    const bool writable = hasRow() && !FBinding->ReadOnly();
    LoadAction->setEnabled(writable);
    ScanAction->setEnabled(writable);
    SaveAction->setEnabled(hasPicture());
    PrintAction->setEnabled(hasPicture() && bool(OnPrint));
    ClearAction->setEnabled(hasPicture() && !FBinding->ReadOnly());
}

void TDBJpegImage::show(TZvField *field)
{
    // Starting from an empty image keeps the previous row's picture from staying when the field is
    // missing or empty.
    FPicture = QImage();
    if (field) {
        const QByteArray bytes = field->AsBytes();
        // A picture that does not read shows as none.
        if (!bytes.isEmpty() && !FPicture.loadFromData(bytes))
            qCDebug(zvLogWidgets) << "the picture in" << field->FieldName() << "does not read";
    }
    setPixmap(FPicture.isNull() ? QPixmap() : QPixmap::fromImage(FPicture));
    fit();
    updateActions();
}

void TDBJpegImage::SetFitInWindow(bool value)
{
    FFitInWindow = value;
    fit();
}

void TDBJpegImage::fit()
{
    // Turning the option off leaves the label at its last size.
    if (!FFitInWindow || !parentWidget())
        return;
    const QSize room = parentWidget()->contentsRect().size();
    // Nothing is scaled: the label fills the parent and grows where the picture is larger. A
    // parent of 400 x 300 and a picture of 800 x 200 give 800 x 300.
    resize(FPicture.isNull()
               ? room
               : QSize(std::max(room.width(), FPicture.width()), std::max(room.height(), FPicture.height())));
}

bool TDBJpegImage::StorePicture(const QImage &picture)
{
    TZvField *f = FBinding->Field();
    if (!f || picture.isNull() || !hasRow())
        return false;
    // Encoding comes before BeforeEdit and Edit(), so a picture that cannot be encoded leaves the
    // dataset untouched.
    const QByteArray jpeg = jpegOf(picture);
    if (jpeg.isEmpty())
        return false;
    if (BeforeEdit) {
        // The form may bind the control to the row it edits now.
        BeforeEdit(*this);
        // The field is fetched again because the pointer from before the callback may belong to
        // the old binding.
        f = FBinding->Field();
        if (!f)
            return false;
    }
    try {
        TZvDataSet &ds = f->DataSet();
        // Edit() is skipped for a row already being edited or inserted. The row is not posted
        // here.
        if (ds.State() != dsEdit && ds.State() != dsInsert)
            ds.Edit();
        f->SetAsBytes(jpeg);
    } catch (const std::exception &) {
        qCWarning(zvLogWidgets) << "storing the picture in" << f->FieldName()
                                << "failed:" << zv::currentExceptionText();
        // AfterEdit does not run on this path, so a form cannot count on it to follow each
        // BeforeEdit.
        return false;
    }
    // The display is decoded from the field again, so the user sees the picture as stored, after
    // JPEG encoding.
    show(f);
    if (AfterEdit)
        AfterEdit(*this);
    return true;
}

bool TDBJpegImage::LoadFromFile(const QString &fileName)
{
    // QImageReader is used for its error text, which QImage's own loading does not give.
    QImageReader reader(fileName);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qCDebug(zvLogWidgets) << "the picture" << fileName << "does not read:" << reader.errorString();
        return false;
    }
    return StorePicture(picture);
}

bool TDBJpegImage::SaveToFile(QString fileName, bool bitmapFilter)
{
    if (FPicture.isNull())
        return false;
    // "photo" becomes "photo.BMP" with the bitmap filter and "photo.JPG" without it.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += bitmapFilter ? QStringLiteral(".BMP") : QStringLiteral(".JPG");
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")) {
        // The stored JPEG as it is.
        QFile out(fileName);
        const QByteArray bytes = FBinding->Field() ? FBinding->Field()->AsBytes() : QByteArray();
        // The bytes are copied without encoding again, so saving costs no quality. A short write
        // counts as failure.
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }
    if (ext == QLatin1String("BMP") || ext == QLatin1String("PNG"))
        return FPicture.save(fileName, ext.toLatin1().constData());
    // Another suffix, such as .tif, is refused before a file is created.
    return false;
}

void TDBJpegImage::ClearPicture()
{
    TZvField *f = FBinding->Field();
    if (!f || !hasRow())
        return;
    bool clear = true;
    // The form can refuse by setting the flag to false. It is asked before BeforeEdit, so a
    // refusal starts no edit.
    if (OnClear)
        OnClear(*this, clear);
    if (!clear)
        return;
    if (BeforeEdit) {
        // The form may bind the control to the row it edits now.
        BeforeEdit(*this);
        f = FBinding->Field();
        if (!f)
            return;
    }
    try {
        TZvDataSet &ds = f->DataSet();
        if (ds.State() != dsEdit && ds.State() != dsInsert)
            ds.Edit();
        f->Clear();
    } catch (const std::exception &) {
        // Unlike in StorePicture, a failure here is just logged: the field is shown again and
        // AfterEdit still runs.
        qCWarning(zvLogWidgets) << "clearing the picture in" << f->FieldName()
                                << "failed:" << zv::currentExceptionText();
    }
    show(f);
    if (AfterEdit)
        AfterEdit(*this);
}

void TDBJpegImage::scan()
{
    const QString program = ScannerProgram();
    if (program.isEmpty())
        return;
    QProcess process;
    process.start(program, {QStringLiteral("--format=png")});
    // This blocks the calling thread for up to 180000 ms, three minutes. It also fails when the
    // program does not start. After a timeout, the QProcess destructor kills the scanner.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        qCWarning(zvLogWidgets) << "scanning failed:" << process.readAllStandardError();
        return;
    }
    QImage picture;
    // The scanner writes the PNG to its standard output. StorePicture runs only if that decodes.
    if (!picture.loadFromData(process.readAllStandardOutput()) || !StorePicture(picture))
        qCWarning(zvLogWidgets) << "the scanned picture could not be read or stored";
}

TDBPopupMenu::TDBPopupMenu(QWidget *parent) : QMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, [this] {
        // OnPopup runs first so that it can still set DataSet or DataField for the items about to
        // be built.
        if (OnPopup)
            OnPopup(*this);
        Rebuild();
    });
}

void TDBPopupMenu::Rebuild()
{
    // This also deletes the old actions, which the menu owns, and their connections with them.
    clear();
    if (!DataSet || !DataSet->Active())
        return;
    const int field = DataSet->FieldByName(DataField).Index();
    for (int row = 0, n = DataSet->RecordCount(); row < n; ++row) {
        QAction *item = addAction(DataSet->DisplayTextAt(row, field));
        connect(item, &QAction::triggered, this, [this, row, item] {
            // Record numbers start at 1 and rows at 0, so the first item selects record 1. The row
            // number is fixed when the menu is built, so the items match as long as the rows do
            // not change before the choice.
            DataSet->SetRecNo(row + 1);
            if (OnSelectMenuItem)
                OnSelectMenuItem(*item);
        });
    }
}
