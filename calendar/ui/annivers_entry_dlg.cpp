/*
 * Runs the anniversary dialog's own behaviour and leaves the data to two callbacks. The first show
 * calls OnLoad and then binds the change handlers; OK calls OnSave, which decides whether the
 * dialog closes. Leaving by reject() asks first if something was changed.
 */
#include "calendar/ui/annivers_entry_dlg.h"

#include "calendar/logging.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"

#include <QLocale>

TAnniversEntryDlg::TAnniversEntryDlg(QWidget *owner) : QDialog(owner)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The date is shown in the Polish long form whatever the system locale is.
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    AnniversDate->setLocale(polish);
    AnniversDate->setDisplayFormat(polish.dateFormat(QLocale::LongFormat));
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        // A slot is an edge: nothing may be thrown through Qt's signal code.
        try {
            if (OnSave)
                OnSave(*this);
            else
                accept();
        } catch (...) {
            qCWarning(zvLogCalendar) << "saving the anniversary failed:" << zv::currentExceptionText();
            zv::ui::messageBox(zv::currentExceptionText(), zv::ui::Icon::Error);
        }
    });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    adjustSize();
    // The size is raised to at least 420 by 320 in each direction separately: a laid-out 380 by
    // 400 becomes 420 by 400.
    resize(size().expandedTo(QSize(420, 320)));
}

void TAnniversEntryDlg::BindChangeHandlers()
{
    // Both the loader and showEvent call this; a second binding would connect every signal twice.
    if (FHandlersBound)
        return;
    FHandlersBound = true;
    const auto mark = [this] { SetModified(); };
    connect(Person, &QLineEdit::textChanged, this, mark);
    connect(AnniversType, &QComboBox::currentIndexChanged, this, mark);
    connect(AnniversDate, &QDateEdit::dateChanged, this, mark);
    connect(AlarmBefore, &QSpinBox::valueChanged, this, mark);
    // The check boxes use clicked, which Qt emits for the user's action but not when a bound field
    // sets the state.
    connect(CountAnnivers, &QCheckBox::clicked, this, mark);
    connect(Alarm, &QCheckBox::clicked, this, mark);
    // A note typed and then cancelled would be lost without the question.
    connect(Description, &QPlainTextEdit::textChanged, this, mark);
}

void TAnniversEntryDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again must not be reloaded, or the user's unsaved input would be
    // overwritten.
    if (FLoaded)
        return;
    FLoaded = true;
    try {
        if (OnLoad)
            OnLoad(*this);
    } catch (...) {
        qCWarning(zvLogCalendar) << "loading the anniversary failed:" << zv::currentExceptionText();
    }
    // Covers a missing or failed loader; after a successful one this does nothing.
    BindChangeHandlers();
}

bool TAnniversEntryDlg::FormCloseQuery()
{
    if (!Modified)
        return true;
    return zv::ui::question(QStringLiteral("Czy chcesz anulować zmiany?"),
                            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                            zv::ui::Icon::Warning) == zv::ui::Button::Yes;
}

void TAnniversEntryDlg::reject()
{
    // QDialog routes Escape and the window's close button through reject(), so the question is
    // asked there too; accept() bypasses it.
    if (FormCloseQuery())
        QDialog::reject();
}

void TAnniversEntryDlg::HelpBtnClick() { zv::ui::ShowHelpTopic(HelpTopic); }
