#pragma once

#include "printing/print_options.h"

#include <QDate>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TSpinChar;
class TZvSession;
class TZvSettings;

namespace zv::print {
class TReport;
}
namespace Ui {
class TPrintDlg;
}

// The print codes: the section numbers of the sections that print here.
enum TPrintCode { pcCalendar = 2, pcTasks, pcAnnivers, pcAddressBook, pcGroups, pcNotes, pcSafe };

// Where a printout's data come from and what the sections' views hold.
struct TPrintSource
{
    TZvSession *Session = nullptr;
    QString Folder;
    std::function<bool(qint32 id)> SelectedAddress; // the address view's selection
    std::function<bool(qint32 id)> SelectedSafe;    // the safe view's selection
    std::optional<qint32> GroupId;                  // the groups view's current group
    QString SafePassword;                           // empty: the safe has none
    QDate CalendarFirst, CalendarLast;              // the month calendar's shown range
    QString CalendarLayout;                         // "day", "workweek", "week" or "month"
};

// The print dialog: range, parts, copies, columns, header and fonts, for
// one print code; it prints or previews through the report layouts.
class TPrintDlg : public QDialog
{
    Q_OBJECT

public:
    TPrintDlg(int printCode, TZvSettings &settings, TPrintSource source, QWidget *parent = nullptr);
    ~TPrintDlg() override;

    int PrintCode() const { return FCode; }
    // The calendar shows its day or work-week view: the calendar section
    // prints that view itself, the dialog only asks for header and copies.
    bool PrintsDaysView() const;
    // The arguments of the calendar section's "PrintDays" service.
    QStringList PrintDaysArguments() const;
    // The dialog's choices as a layout takes them.
    TPrintOptions Options() const;
    // Reads the data and lays the chosen printout out.
    std::unique_ptr<zv::print::TReport> BuildReport();
    // Prints (false) or shows the preview (true); errors are shown.
    void RunReport(bool preview);

    // Shows a preview of a built report; tests replace it.
    std::function<void(zv::print::TReport &, QWidget *owner)> ShowPreview;

    void accept() override;

private:
    void FormShow();
    void OKBtnClick();
    void PrintTypeChange();
    void rbAll2Click();
    QFont font(bool header) const;
    std::function<QString(const QString &)> safePasswords();
    // The answer of the passwords question, given once for the preview and
    // the printout that follows it.
    std::function<QString(const QString &)> FPasswords;

    int FCode;
    TZvSettings &FSettings;
    TPrintSource FSource;
    std::unique_ptr<Ui::TPrintDlg> ui;

    QGroupBox *FDates = nullptr, *FLetters = nullptr, *FRecords = nullptr, *FParts = nullptr;
    QDateEdit *FBegin = nullptr, *FEnd = nullptr;
    QRadioButton *FAll = nullptr, *FSelected = nullptr, *FLetter = nullptr;
    QRadioButton *FAllRecords = nullptr, *FMarkedRecords = nullptr;
    TSpinChar *FLetterSpin = nullptr;
    QComboBox *FPrintType = nullptr;
    QList<QCheckBox *> FPartBoxes; // the eight set members in bit order
    QCheckBox *FWorkAddress = nullptr;
    QSpinBox *FCopies = nullptr, *FColumns = nullptr;
    QFormLayout *FCopiesForm = nullptr;
    QCheckBox *FCount = nullptr, *FLetterPage = nullptr, *FLines = nullptr;
    QCheckBox *FHeader = nullptr;
    QLineEdit *FHeaderText = nullptr;
    struct TFontControls
    {
        QComboBox *Name = nullptr;
        QSpinBox *Size = nullptr;
        QToolButton *Bold = nullptr, *Italic = nullptr, *Underline = nullptr;
    } FHeaderFont, FBodyFont;
    QToolButton *FAlignLeft = nullptr, *FAlignCenter = nullptr, *FAlignRight = nullptr;
};
