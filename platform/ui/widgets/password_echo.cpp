/*
 * Puts a line edit into password mode and gives it a proxy style of its own, which answers the
 * password-character hint with an asterisk.
 */
#include "platform/ui/widgets/password_echo.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace zv::ui {

namespace {

class AsteriskStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        // Other hints go to the base style, so the edit otherwise keeps its look.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void maskWithAsterisks(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    auto *style = new AsteriskStyle;
    style->setParent(edit); // a widget does not own the style it is given
    edit->setStyle(style);
}

} // namespace zv::ui
