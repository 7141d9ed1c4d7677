#pragma once

#include <QColor>
#include <QDialog>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>

namespace Ui {
class TCategoriesDlg;
class TCategoryEditDlg;
} // namespace Ui

class QAction;
class TDocDM;
class TZvDataSet;
class TZvDataSource;
class TZvField;
class TZvImageList;

// The editor of one category: its name (bound to the dictionary's name
// field), and for calendar categories a colour and a picture.
class TCategoryEditDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HelpContext = 57;
    // `pictures` is the main window's list of calendar pictures (may be none).
    TCategoryEditDlg(const TZvImageList *pictures, QWidget *owner);
    ~TCategoryEditDlg() override;

    // Enables the colour label and box and fills the box.
    void EnableColor(bool on);
    void EnableIcon(bool on);
    // The colours of the box, "Inny..." not counted.
    static const std::array<QColor, 21> &StandardColors();
    void SetColor(const QColor &color);
    QColor Color() const;
    // The picture of the row (null: "(Brak)").
    void SetPictureId(const QVariant &picture);
    QVariant PictureId() const;
    // Picks any colour for "Inny..." (the colour dialog unless replaced).
    std::function<QColor(const QColor &current)> PickColor;

    std::unique_ptr<Ui::TCategoryEditDlg> ui;

private:
    void CategoryChange();
    int colorItem(const QColor &color, bool add);

    int FLastColor = 0;
};

// The five category dictionaries: calendar categories, contact kinds,
// anniversary kinds, connection kinds and password-safe categories.
class TCategoriesDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HelpContext = 89;
    enum { dictCalendar, dictContacts, dictAnnivers, dictConnections, dictSafe, DictionaryCount };
    struct Dictionary
    {
        TZvDataSet *DataSet;
        TZvDataSource *DataSource;
        QString NameField, IdField;
        const TZvImageList *Images;
        // Rows with ids up to this one are built in: neither edited nor deleted.
        int BuiltInLimit;
    };

    // `images` are the main window's picture lists of the five dictionaries
    // (none for connections); the calendar's serves the entry editor too.
    TCategoriesDlg(TDocDM &dm, const std::array<const TZvImageList *, DictionaryCount> &images,
                   QWidget *owner);
    ~TCategoriesDlg() override;

    void SetDictionary(int index);
    int CurrentDictionary() const;
    const Dictionary &Current() const;

    // Runs the entry editor; true for OK. Tests answer it instead of a user.
    std::function<bool(TCategoryEditDlg &)> RunEditor;

    QAction *NewEntry, *EditEntry, *DeleteEntry;
    std::unique_ptr<Ui::TCategoriesDlg> ui;

    void NewEntryExecute();
    void EditEntryExecute();
    void DeleteEntryExecute();
    void UpdateActions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DictionariesChange();
    void editEntry(bool isNew);
    void drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);

    TDocDM &FDM;
    std::array<Dictionary, DictionaryCount> FDictionaries;
};

// The main window's stored colour value 0x00BBGGRR and back.
QColor CategoryColorFromStored(int value);
int CategoryColorToStored(const QColor &color);

// How the main window runs the dialog (modally); tests replace it.
std::function<int(TCategoriesDlg &)> &CategoriesDialogRunner();
