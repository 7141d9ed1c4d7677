/*
 * Offers a fixed list of special characters in a dialog of fixed size; the current entry of the
 * list is the answer.
 */
#include "mail/ui/insert_character_dialog.h"

TInsertCharacterDlg::TInsertCharacterDlg(QWidget *owner) : QDialog(owner)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Without an owner the dialog is a window of its own on the task bar.
    if (!owner)
        setWindowFlag(Qt::Window, true);
    for (const QChar c : Characters())
        CharList->addItem(QString(c));
    CharList->setCurrentIndex(0);
    QFont big = CharList->font();
    big.setPointSize(big.pointSize() + 2);
    CharList->setFont(big);
    // The size hint is taken after the font has grown, so the larger list text is counted in.
    setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

const QString &TInsertCharacterDlg::Characters()
{
    static const QString chars = QStringLiteral("£¥§©®↔←↑→↓‰™∑∞∩≈≠≤≥♀♂αβγδεζηθικλμνξοπρςστυφχψω");
    return chars;
}

QString TInsertCharacterDlg::Character() const { return CharList->currentText().left(1); }
