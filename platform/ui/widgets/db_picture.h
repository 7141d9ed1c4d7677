#pragma once

#include "platform/ui/widgets/field_binding.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>

#include <functional>

// Shows and edits a picture kept in a BLOB field. Pictures are read through
// Qt's image readers (JPEG, BMP, PNG, ...); every change is written to the
// field at once, always as JPEG of quality 100. The context menu loads,
// saves, scans (only where a scanner program exists), prints and clears.
class TDBJpegImage : public QLabel
{
    Q_OBJECT

public:
    explicit TDBJpegImage(QWidget *parent = nullptr);

    TZvFieldBinding &Binding() { return *FBinding; }
    bool FitInWindow() const { return FFitInWindow; }
    void SetFitInWindow(bool value);
    const QImage &Picture() const { return FPicture; }

    std::function<void(TDBJpegImage &Sender)> BeforeEdit, AfterEdit;
    std::function<void(TDBJpegImage &Sender, bool &Clear)> OnClear;
    // Runs the print command; without it the command is disabled.
    std::function<void(TDBJpegImage &Sender)> OnPrint;

    // The commands behind the menu (the menu asks for the file names).
    // False when nothing was stored or written.
    [[nodiscard]] bool LoadFromFile(const QString &fileName);
    [[nodiscard]] bool SaveToFile(QString fileName, bool bitmapFilter = false);
    void ClearPicture();
    // Stores a picture (a scanned one, say) as the field's JPEG.
    [[nodiscard]] bool StorePicture(const QImage &picture);

    QAction *LoadAction, *SaveAction, *ScanAction, *PrintAction, *ClearAction;
    QMenu *PopupMenu;
    static const QString FileFilter;
    // The program that scans (found on the PATH); empty: scanning is hidden.
    static QString ScannerProgram();

private:
    void show(TZvField *field);
    void updateActions();
    void fit();
    bool hasRow() const;
    bool hasPicture() const;
    void scan();

    TZvFieldBinding *FBinding;
    QImage FPicture;
    bool FFitInWindow = false;
};

// A menu whose items are the rows of a dataset (DataField as text); choosing
// item i makes row i + 1 current and raises OnSelectMenuItem.
class TDBPopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TDBPopupMenu(QWidget *parent = nullptr);
    TZvDataSet *DataSet = nullptr;
    QString DataField;
    std::function<void(TDBPopupMenu &Sender)> OnPopup;
    std::function<void(QAction &Sender)> OnSelectMenuItem;
    // Fills the items (done when the menu is about to show).
    void Rebuild();
};
