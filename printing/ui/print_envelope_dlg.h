#pragma once

#include "printing/envelope_layout.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class TSpinChar;
class TZvSession;

namespace Ui {
class TPrintEnvelopeDlg;
}

// The envelope dialog: which persons, the two fonts, the return address and
// the envelope size. Its choices hold for one run and are not stored.
class TPrintEnvelopeDlg : public QDialog
{
    Q_OBJECT

public:
    struct TSource
    {
        TZvSession *Session = nullptr;
        QString Folder;
        std::function<bool(qint32 id)> SelectedAddress;
        QStringList UserAddress;
    };
    explicit TPrintEnvelopeDlg(TSource source, QWidget *parent = nullptr);
    ~TPrintEnvelopeDlg() override;

    // The layout as the dialog's choices set it (paper, fonts, lines).
    TEnvelopeLayout Layout() const;
    std::unique_ptr<zv::print::TReport> BuildReport();
    // Prints (false) or previews (true).
    void RunEnvelopes(bool preview);

    void SetReceiverFont(const QFont &font);
    void SetReturnFont(const QFont &font);

    std::function<void(zv::print::TReport &, QWidget *owner)> ShowPreview;

private:
    void chooseFont(bool receiver);
    void updateFontLabels();

    TSource FSource;
    std::unique_ptr<Ui::TPrintEnvelopeDlg> ui;
    QRadioButton *FAll = nullptr, *FSelected = nullptr, *FLetter = nullptr;
    TSpinChar *FLetterSpin = nullptr;
    QLabel *FReceiverLabel = nullptr, *FReturnLabel = nullptr;
    QPlainTextEdit *FReturnAddress = nullptr;
    QComboBox *FPaper = nullptr;
    QFont FReceiverFont, FReturnFont;
    int FReceiverSize = 10, FReturnSize = 8;
};
