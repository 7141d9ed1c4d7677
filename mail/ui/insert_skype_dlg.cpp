/*
 * Asks for a call name and builds the HTML of its link, with a picture button added for each box
 * that is checked.
 */
#include "mail/ui/insert_skype_dlg.h"

#include <QUrl>

TInsertSkypeDlg::TInsertSkypeDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(440);
}

QString TInsertSkypeDlg::LinkHtml(const QString &pictureFolder) const
{
    // Typed text stays text inside the markup.
    const QString id = Id->text().toHtmlEscaped();
    const auto button = [&](const char *action, const char *alt, const char *picture) {
        const QString src = QUrl::fromLocalFile(pictureFolder + QLatin1String(picture)).toString();
        // One arg() call with four values fills the markup in a single pass, so a "%2" typed into
        // the name is not taken for a placeholder.
        return QStringLiteral(
                   " <A href=\"skype:%1?%2\"><IMG alt=\"%3\" src=\"%4\" align=center border=0></A>")
            .arg(id, QLatin1String(action), QString::fromUtf8(alt), src);
    };
    // The name stands both in the link target and as its visible text.
    QString html = Description->currentText().toHtmlEscaped() +
                   QStringLiteral(" <A href=\"skype:%1?call\">%1</A>").arg(id);
    if (InsertCallBtn->isChecked())
        html += button("call", "Zadzwoń", "call_green_transparent_70x23.png");
    if (InsertAddBtn->isChecked())
        html += button("add", "Dodaj", "add_green_transparent_118x23.png");
    return html;
}
