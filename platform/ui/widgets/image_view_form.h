#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

class QAction;
class QLabel;
class QMovie;
class QPrinter;
class QScrollArea;
class QToolBar;

// Shows one picture file (an opened picture attachment) in a window of its
// own: animated when it is a GIF; saving, printing with a preview, fitting to
// the window. The main window keeps one instance (ShowPicture).
class TImageViewForm : public QMainWindow
{
public:
    // Centred on `mainWindow`, but a top-level window with its own taskbar button.
    explicit TImageViewForm(QWidget *mainWindow = nullptr);
    ~TImageViewForm() override;

    // Shows the file; the caption becomes its name. ".gif" goes to the
    // animator, anything else to the still picture. Raises zv::Error when
    // the file cannot be read as a picture.
    void LoadPicture(const QString &fileName);
    const QString &FileName() const { return FFileName; }

    // Toolbar captions under the pictures, or pictures alone.
    void SetShowCaptions(bool show);
    // Writes the shown picture (a GIF as its file); false on failure.
    [[nodiscard]] bool SavePictureTo(const QString &fileName) const;
    // The shown still picture on one page, as large as the margins allow.
    void PaintPicture(QPrinter &printer) const;

    QAction *SaveImage = nullptr;
    QAction *PrintImage = nullptr;
    QAction *ZoomToFit = nullptr;
    QAction *PrevImage = nullptr;
    QAction *NextImage = nullptr;
    QToolBar *ToolBar = nullptr;
    QScrollArea *ScrollBox = nullptr;
    QLabel *GIFAnimator = nullptr;
    QLabel *Image = nullptr;

    // Opens a picture in the single viewer (creating it when none is open),
    // brings it to the front and returns it. When the file cannot be shown the
    // viewer is closed, the error shown in a message box, and none returned.
    static TImageViewForm *ShowPicture(const QString &fileName, QWidget *mainWindow = nullptr);
    static TImageViewForm *Instance();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveImageExecute();
    void printImageExecute();
    void applyZoom();
    void keepWithinWorkArea();

    QString FFileName;
    QPixmap FPicture;
    QMovie *FMovie = nullptr;
};
