// The settings dialog's pages: which control edits which setting, the
// conversions where a control and its setting differ, and the pages' rules.
#include "foundation/settings.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/colour_list.h"
#include "platform/ui/widgets/sound_player.h"
#include "shell/hot_key_codes.h"
#include "shell/options/options_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QSignalBlocker>

#include <variant>

namespace {

using TMember = std::variant<bool TZvSettings::*, int TZvSettings::*, QString TZvSettings::*,
                             QTime TZvSettings::*, QStringList TZvSettings::*>;

// Pairs a control's object name with the settings member it edits. The member's type picks the
// overload of TLoadControl and TSaveControl, and those cast without a check, so a row must name a
// widget of the fitting class: a bool needs a button, an int a spin box or combo, a QTime a time
// edit, a QStringList a plain text edit.
struct TBinding
{
    // Looked up with findChild, so it must equal the object name in the form. A name that is not
    // found is skipped without a message and its setting is neither shown nor saved.
    const char *Control;
    TMember Member;
};

// Controls whose value is the setting as it is; the rest is below.
const TBinding kBindings[] = {
    // General
    {"cbRunOnSystemStart", &TZvSettings::AutoStart},
    {"cbReportErrors", &TZvSettings::ReportErrors},
    {"cbMinimizeOnClose", &TZvSettings::MinimizeOnClose},
    {"cbAdvancedLogin", &TZvSettings::AdvancedLogin},
    {"cbAutomaticRepair", &TZvSettings::AutomaticRepair},
    {"cbAutomaticCompact", &TZvSettings::AutomaticCompact},
    {"BackupTimeEdit", &TZvSettings::BackupTime},
    // DefaultValues
    {"UseDefaultCheck", &TZvSettings::UseDefaultVal},
    {"DefaultContactTypeLookup", &TZvSettings::DefaultContact},
    {"DefaultAnniversLookup", &TZvSettings::DefaultAnnivers},
    {"DefaultCountryEdit", &TZvSettings::DefaultCountry},
    {"DefaultProvinceEdit", &TZvSettings::DefaultProvince},
    {"DefaultCityEdit", &TZvSettings::DefaultCity},
    // System
    {"cbDetectClipboardMonitor", &TZvSettings::DetectClipboardMonitor},
    // User
    {"UserNameEdit", &TZvSettings::UserName},
    {"CompanyEdit", &TZvSettings::Company},
    {"UserAddressMemo", &TZvSettings::UserAddress},
    // Sections
    {"DefaultSectionCombo", &TZvSettings::DefaultSection},
    // Summary
    {"cbShowSunTime", &TZvSettings::ShowSunTime},
    {"cbExchangeRate", &TZvSettings::ExchangeRate},
    {"cbWeatherSummary", &TZvSettings::WeatherSummary},
    {"cbInfoSummary", &TZvSettings::InfoSummary},
    {"cbMailSummary", &TZvSettings::MailSummary},
    {"cbCalendarSummary", &TZvSettings::CalendarSummary},
    {"InfoMaxCountEdit", &TZvSettings::InfoMaxCount},
    {"cbInfoAutoHide", &TZvSettings::InfoAutoHide},
    {"cbInfoDescription", &TZvSettings::InfoDescription},
    // Mail
    {"MaxMailThreadsEdit", &TZvSettings::MaxMailThreads},
    {"cbEmptyTrashOnExit", &TZvSettings::EmptyTrashOnExit},
    {"cbSaveInSentItems", &TZvSettings::SaveInSentItems},
    {"cbUpdateAddressBook", &TZvSettings::UpdateAddressBook},
    {"cbExpandFoldersTree", &TZvSettings::ExpandFoldersTree},
    {"cbSendRecvStatus", &TZvSettings::SendRecvStatus},
    // MsgPreview
    {"cbUseInternalViewer", &TZvSettings::UseInternalViewer},
    {"MsgViewFontNameEdit", &TZvSettings::MsgViewFontName},
    {"cbColorConversation", &TZvSettings::ColorConversation},
    {"cbDecQuotedText", &TZvSettings::DecQuotedText},
    {"cbMarkPreviewAsRead", &TZvSettings::MarkPreviewAsRead},
    {"MarkPreviewAsReadAfterEdit", &TZvSettings::MarkPreviewAsReadAfter},
    {"cbGraphicsViewer", &TZvSettings::GraphicsViewer},
    {"cbShowGraphics", &TZvSettings::ShowGraphics},
    // MsgEdit
    {"MsgSendFormatList", &TZvSettings::MsgSendFormat},
    {"PlainTextFontNameEdit", &TZvSettings::PlainTextFontName},
    {"HTMLFontNameEdit", &TZvSettings::HTMLFontName},
    {"cbAddVCard", &TZvSettings::AddVCard},
    {"VCardNameEdit", &TZvSettings::VCardName},
    {"DefaultStationeryEdit", &TZvSettings::DefaultStationery},
    {"cbReplaceEmoticons", &TZvSettings::ReplaceEmoticons},
    // Reply
    {"cbIncludeReplyMsg", &TZvSettings::IncludeReplyMsg},
    {"cbAskBeforeInclude", &TZvSettings::AskBeforeInclude},
    {"cbReplyInOriginFormat", &TZvSettings::ReplyInOriginFormat},
    {"cbQuotation", &TZvSettings::Quotation},
    // RequestReceipt
    {"cbRequestReadReceipt", &TZvSettings::RequestReceipt},
    // MailSecurity
    {"cbLoadActiveXCtls", &TZvSettings::LoadActiveXCtls},
    {"cbRunActiveXCtls", &TZvSettings::RunActiveXCtls},
    {"cbRunScripts", &TZvSettings::RunScripts},
    {"cbRunJava", &TZvSettings::RunJava},
    {"cbBlockIFrames", &TZvSettings::BlockIFrames},
    // AntiSpam
    {"cbAntiSpamActive", &TZvSettings::AntiSpamActive},
    {"AntiSpamScoreEdit", &TZvSettings::AntiSpamScore},
    {"cbDeleteSpam", &TZvSettings::DeleteSpam},
    {"DeleteSpamScoreEdit", &TZvSettings::DeleteSpamScore},
    {"cbDeleteSpamAfter", &TZvSettings::DeleteSpamAfter},
    {"DeleteSpamPeriodEdit", &TZvSettings::DeleteSpamPeriod},
    {"cbMoveSpamIfMarked", &TZvSettings::MoveSpamIfMarked},
    {"cbAntiSpamAutoLearn", &TZvSettings::AntiSpamAutoLearn},
    // Calendar
    {"CalGranularityList", &TZvSettings::CalGranularity},
    {"CalBeginWorkEdit", &TZvSettings::CalBeginWork},
    {"CalEndWorkEdit", &TZvSettings::CalEndWork},
    {"cbTasksColored", &TZvSettings::TasksColored},
    {"cbAppointmColored", &TZvSettings::AppointmColored},
    // SMS, phone
    {"SMSSenderEdit", &TZvSettings::SMSSender},
    {"PhoneNumFormatList", &TZvSettings::PhoneNumFormat},
    // Zarvo Agent
    {"cbCheckMailOnStart", &TZvSettings::CheckMailOnStart},
    {"cbCheckNewMail", &TZvSettings::CheckNewMail},
    {"CheckMailFreqEdit", &TZvSettings::CheckMailFreq},
    {"CheckMailFreqUnitList", &TZvSettings::CheckMailFreqUnit},
    {"cbCheckAlarm", &TZvSettings::CheckAlarm},
    {"CheckAlarmFreqEdit", &TZvSettings::CheckAlarmFreq},
    {"CheckAlarmFreqUnitList", &TZvSettings::CheckAlarmFreqUnit},
    {"cbTimeSync", &TZvSettings::TimeSync},
    {"TimeSyncFreqEdit", &TZvSettings::TimeSyncFreq},
    {"TimeSyncFreqUnitList", &TZvSettings::TimeSyncFreqUnit},
    {"NTPHostEdit", &TZvSettings::NTPHost},
    {"NTPTimeoutEdit", &TZvSettings::NTPTimeout},
    // Sounds
    {"cbHourClock", &TZvSettings::HourClock},
    {"cbAlarmSound", &TZvSettings::AlarmSound},
    {"AlarmSoundNameEdit", &TZvSettings::AlarmSoundName},
    {"cbNewMailSound", &TZvSettings::NewMailSound},
    {"NewMailSoundNameEdit", &TZvSettings::NewMailSoundName},
};

// Puts one setting into its control, with the overload chosen by the setting's type. A changed
// value makes the control emit its signals, so the rules connected in WirePage also run while a
// page loads.
struct TLoadControl
{
    QWidget *W;
    void operator()(bool value) const { static_cast<QAbstractButton *>(W)->setChecked(value); }
    void operator()(int value) const
    {
        // A spin box takes the number itself, a combo takes it as a position: 2 shows the combo's
        // third entry.
        if (auto *spin = qobject_cast<QSpinBox *>(W))
            spin->setValue(value);
        else
            static_cast<QComboBox *>(W)->setCurrentIndex(value);
    }
    void operator()(const QString &value) const
    {
        // QFontComboBox is a QComboBox too, so it has to be tested first; otherwise the font name
        // would go through setCurrentText and not setCurrentFont.
        if (auto *font = qobject_cast<QFontComboBox *>(W))
            font->setCurrentFont(QFont(value));
        else if (auto *combo = qobject_cast<QComboBox *>(W))
            combo->setCurrentText(value);
        else
            static_cast<QLineEdit *>(W)->setText(value);
    }
    void operator()(const QTime &value) const { static_cast<QTimeEdit *>(W)->setTime(value); }
    void operator()(const QStringList &value) const
    {
        static_cast<QPlainTextEdit *>(W)->setPlainText(value.join(QLatin1Char('\n')));
    }
};

// The reverse of TLoadControl: each overload gets the setting by reference and overwrites it from
// the control. Both must treat a type in the same way, or opening a page and pressing OK would
// change settings nobody touched.
struct TSaveControl
{
    QWidget *W;
    void operator()(bool &value) const { value = static_cast<QAbstractButton *>(W)->isChecked(); }
    void operator()(int &value) const
    {
        if (auto *spin = qobject_cast<QSpinBox *>(W))
            value = spin->value();
        else
            value = static_cast<QComboBox *>(W)->currentIndex();
    }
    void operator()(QString &value) const
    {
        // The order of the tests matters as it does on loading. Text from a combo loses its outer
        // blanks, while a line edit's text is stored as typed.
        if (auto *font = qobject_cast<QFontComboBox *>(W))
            value = font->currentFont().family();
        else if (auto *combo = qobject_cast<QComboBox *>(W))
            value = combo->currentText().trimmed();
        else
            value = static_cast<QLineEdit *>(W)->text();
    }
    void operator()(QTime &value) const { value = static_cast<QTimeEdit *>(W)->time(); }
    void operator()(QStringList &value) const
    {
        // split keeps empty parts, so a memo of "a", "b" and a final line break gives three
        // strings, and the loop drops the empty last one. An empty memo gives one empty string and
        // ends as an empty list. Blank lines between others stay.
        value = static_cast<QPlainTextEdit *>(W)->toPlainText().split(QLatin1Char('\n'));
        while (!value.isEmpty() && value.constLast().isEmpty())
            value.removeLast();
    }
};

// Checks the button of `index` alone; an index outside the list checks none.
void CheckOnly(const QList<QAbstractButton *> &buttons, int index)
{
    for (int i = 0; i < buttons.size(); ++i) {
        // An auto-exclusive group refuses to uncheck its checked button, so exclusivity is off
        // while the button is set. Otherwise an index of -1 could not clear the group.
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(i == index);
        buttons[i]->setAutoExclusive(true);
    }
}

// The checked button's index, or `none` when no button is checked.
int CheckedIndex(const QList<QAbstractButton *> &buttons, int none)
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    // The saving code passes the stored value as `none`, so a value without a button survives: a
    // MailLayout of 7 checks none of the four layout buttons and is saved as 7 again unless the
    // user picks one.
    return none;
}

// Combos of the seven font sizes: the HTML size is the position plus 1.
void LoadHtmlSize(QComboBox *combo, int value)
{
    // Size 3 is position 2. A size outside 1 to 7 leaves the combo without a selection.
    combo->setCurrentIndex(value >= 1 && value <= 7 ? value - 1 : -1);
}
// Without a selection the position is -1 and the result 0, which LoadHtmlSize shows as no
// selection again.
int HtmlSize(const QComboBox *combo) { return combo->currentIndex() + 1; }

} // namespace

namespace {

// Selects the entry whose data is the stored colour. A colour the list lacks is added under its
// six hex digits, so 255 shows as "Inny (0000ff)", and SaveSpecialPage reads the same number back
// from the entry's data.
void LoadColour(QComboBox *combo, int value)
{
    int index = combo->findData(value);
    if (index < 0) {
        combo->addItem(QStringLiteral("Inny (%1)").arg(value, 6, 16, QLatin1Char('0')), value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// The phone's command line as the program file and its parameters: after
// an existing folder part, the program is the first word when that file
// exists; otherwise both stay empty. Without a folder the text is the program.
void SplitCommandLine(const QString &text, QString &application, QString &parameters)
{
    const QString line = text.trimmed();
    // Only a slash before the first blank counts, so slashes in the parameters do no harm. In
    // "/usr/bin/dial -n /x" the first blank is at 13 and the slash found is at 8, which makes the
    // folder "/usr/bin/". Without a blank, -1 lets the search start at the end of the text.
    const int slash = line.lastIndexOf(
        QLatin1Char('/'), line.indexOf(QLatin1Char(' ')) >= 0 ? line.indexOf(QLatin1Char(' ')) : -1);
    const QString folder = slash >= 0 ? line.left(slash + 1) : QString();
    // "dial -n 5" has no slash before its blank, so it ends here whole, as the program with no
    // parameters.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        application = line;
        parameters.clear();
        return;
    }
    const QString rest = line.mid(slash + 1);
    // For "/usr/bin/dial -n /x" the rest is "dial -n /x" and the blank is at 4: the program
    // becomes "/usr/bin/dial" and the parameters "-n /x".
    const int blank = rest.indexOf(QLatin1Char(' '));
    const QString program = folder + (blank >= 0 ? rest.left(blank) : rest);
    if (!QFileInfo(program).isFile()) {
        // The references are the settings' own fields and still hold the previous command, so both
        // have to be emptied explicitly.
        application.clear();
        parameters.clear();
        return;
    }
    application = program;
    parameters = blank >= 0 ? rest.mid(blank + 1).trimmed() : QString();
}

// Keeps 0 to 9 of ASCII alone; QChar::isDigit would also accept the digits of other scripts. "+12
// 34" gives "1234".
QString DigitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

} // namespace

// A page's own rules, once its controls are made.
void TOptionsDlg::WirePage(QWidget *page)
{
    // BuildPage calls this once for a page, after setupUi has set the page's pointers and before
    // LoadPage fills the controls. The connections therefore react to loaded values as well. A
    // branch may touch only controls of its own page, as those of the others can still be null.
    const auto update = [this] { UpdateEnabling(); };
    // toggled is emitted for setChecked too, not just for clicks, so what depends on these boxes
    // follows the loaded state without a further call.
    const auto updateOn = [this, &update](std::initializer_list<QAbstractButton *> buttons) {
        for (QAbstractButton *b : buttons)
            connect(b, &QAbstractButton::toggled, this, update);
    };
    if (page == General) {
        connect(BackupTypeEdit, &QComboBox::currentIndexChanged, this, update);
        connect(BrowseDBFolderBtn, &QToolButton::clicked, this,
                [this] { BrowseFolder(DBFolderEdit, QStringLiteral("Wskaż folder przechowywania danych")); });
        connect(BrowseBackupBtn, &QToolButton::clicked, this, [this] {
            BrowseFolder(BackupFolderEdit, QStringLiteral("Wskaż folder przechowywania kopii zapasowych"));
        });
    } else if (page == DefaultValues) {
        updateOn({UseDefaultCheck});
    } else if (page == Sections) {
        connect(SectionList, &QListWidget::currentRowChanged, this, &TOptionsDlg::UpdateSectionButtons);
        // A tick goes into the dialog's copy of the sections and reaches FEnv only through
        // SaveSpecialPage, so Cancel drops it. The row number is the sole link between the list
        // and FSections, which is why both must keep the same order.
        connect(SectionList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
            const int row = SectionList->row(item);
            if (row >= 0 && row < FSections.size())
                FSections[row].Visible = item->checkState() == Qt::Checked;
        });
        connect(SectionUpBtn, &QPushButton::clicked, this, [this] { MoveSection(-1); });
        connect(SectionDownBtn, &QPushButton::clicked, this, [this] { MoveSection(1); });
    } else if (page == Summary) {
        // The weather service is switched off.
        cbWeatherSummary->setEnabled(false);
        AddSummaryLinks();
    } else if (page == Mail) {
        LoadLayoutPictures();
    } else if (page == MsgPreview) {
        // The lists need their colours before LoadSpecialPage selects one; with empty lists
        // LoadColour would add each stored colour as an extra entry.
        FillColours(OddQuotedTextColorList);
        FillColours(EvenQuotedTextColorList);
        updateOn({cbMarkPreviewAsRead});
    } else if (page == MsgEdit) {
        updateOn({cbAddVCard});
        connect(BrowseStationeryBtn, &QToolButton::clicked, this, &TOptionsDlg::BrowseStationery);
    } else if (page == Reply) {
        updateOn({cbQuotation});
    } else if (page == MailSecurity) {
        // clicked comes from the user and not from setChecked, so loading the page does not run
        // this. With blocking off no radio button is checked, and switching it on then needs a
        // choice: rbBlockUnknownImages, saved as 1.
        connect(cbBlockExtImages, &QAbstractButton::clicked, this, [this](bool checked) {
            if (checked && !rbBlockUnknownImages->isChecked() && !rbBlockAllImages->isChecked())
                rbBlockUnknownImages->setChecked(true);
        });
    } else if (page == AntiSpam) {
        updateOn({cbAntiSpamActive, cbDeleteSpam, cbDeleteSpamAfter});
    } else if (page == Calendar) {
        // Loading can run these handlers too. kBindings lists the begin before the end, so the
        // stored end is set last and replaces an end that the first handler moved.
        connect(CalBeginWorkEdit, &QTimeEdit::timeChanged, this, &TOptionsDlg::CalBeginWorkEditChange);
        connect(CalEndWorkEdit, &QTimeEdit::timeChanged, this, &TOptionsDlg::CalEndWorkEditChange);
    } else if (page == SMS) {
        UserCellPhoneLabel->hide();
        UserCellPhoneEdit->hide();
        connect(SMSTypeList, &QComboBox::currentIndexChanged, this, update);
        connect(ConfigureSMS, &QPushButton::clicked, this, [this] {
            if (ConfigureSmsGateway)
                ConfigureSmsGateway(this);
        });
        connect(UserCellPhoneEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
            // setText emits textChanged once more; on that second pass the digits equal the text,
            // which ends the recursion.
            const QString digits = DigitsOnly(text);
            if (digits != text)
                UserCellPhoneEdit->setText(digits);
        });
    } else if (page == Phone) {
        // QDir::System lets device files into the listing. The ports are added before
        // currentIndexChanged is connected, so the automatic selection of the first one does not
        // enable the test button. The name order counts as well, because PhoneComPortNo stores a
        // position in this list plus 1.
        for (const QString &port :
             QDir(QStringLiteral("/dev"))
                 .entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                            QDir::System, QDir::Name))
            nrDeviceBox->addItem(port);
        updateOn({cbPhoneSystem, cbPhoneDefault, cbPhoneSkype, cbPhoneApplication, cbPhoneMobile});
        connect(nrDeviceBox, &QComboBox::currentIndexChanged, this,
                [this] { TestMobilePhone->setEnabled(true); });
        connect(TestMobilePhone, &QPushButton::clicked, this, &TOptionsDlg::TestMobilePhoneClick);
        connect(BrowsePhoneAppBtn, &QToolButton::clicked, this, &TOptionsDlg::BrowsePhoneApp);
    } else if (page == ZarvoAgent) {
        updateOn({cbCheckNewMail, cbCheckAlarm, cbTimeSync});
    } else if (page == Sounds) {
        connect(BrowseAlarmSoundBtn, &QToolButton::clicked, this,
                [this] { BrowseSound(AlarmSoundNameEdit); });
        connect(BrowseNewMailSoundBtn, &QToolButton::clicked, this,
                [this] { BrowseSound(NewMailSoundNameEdit); });
        // The lambda keeps its own copy of the edit's pointer, since the loop's variable is gone
        // by the time the button is clicked. The path is read at the click, so a sound can be
        // heard before it is saved; a path that does not exist plays nothing.
        for (auto [button, edit] : {std::pair{PlayAlarmSoundBtn, AlarmSoundNameEdit},
                                    std::pair{PlayNewMailSoundBtn, NewMailSoundNameEdit}})
            connect(button, &QToolButton::clicked, this, [edit = edit] {
                if (QFileInfo::exists(edit->text()))
                    zv::ui::PlaySoundFile(edit->text());
            });
    }
}

// Climbs to the ancestor whose parent is Notebook, which is the page. A control outside Notebook
// ends at null, and null is never among the loaded pages.
QWidget *TOptionsDlg::PageOf(QWidget *control) const
{
    while (control && control->parentWidget() != Notebook)
        control = control->parentWidget();
    return control;
}

// Goes through the whole table and fills the controls found under `page`; rows of other pages find
// nothing there. LoadPage runs this before LoadSpecialPage, which can therefore replace a value
// set here, as it does for NTPHostEdit.
void TOptionsDlg::LoadPlainBindings(QWidget *page)
{
    for (const TBinding &b : kBindings)
        if (QWidget *w = page->findChild<QWidget *>(QLatin1String(b.Control)))
            std::visit([&](auto member) { TLoadControl{w}(FSettings.*member); }, b.Member);
}

// One pass serves all pages. findChild returns the first match under Notebook, so a control name
// in the table has to be unique across the pages, not just within its own.
void TOptionsDlg::SavePlainBindings()
{
    for (const TBinding &b : kBindings) {
        QWidget *w = Notebook->findChild<QWidget *>(QLatin1String(b.Control));
        // Being built is not enough: a page built but not yet loaded shows its form's initial
        // values, and these would overwrite the stored settings.
        if (w && FLoadedPages.contains(PageOf(w)))
            std::visit([&](auto member) { TSaveControl{w}(FSettings.*member); }, b.Member);
    }
}

// HotKeyEdits and the arrays of flags and codes in LoadSpecialPage and SaveSpecialPage follow this
// same order. A hot key added or moved here must be added or moved in all of them, or a box would
// switch another key.
QList<QAbstractButton *> TOptionsDlg::HotKeyBoxes() const
{
    return {cbAutoTypeGlobal, cbAutoTypeSelected, cbAutoTypeUser, cbAutoTypePassword, cbOpenSafe};
}

// System: an association can be added here, never removed.
// Until the desktop has answered, its boxes wait disabled.
void TOptionsDlg::LoadDesktopState()
{
    // While the answers are outstanding both labels are hidden and the boxes are unchecked and
    // disabled. The user can tick nothing in that time, so the second run, with the answers,
    // undoes no choice.
    const bool known = FDesktopStateKnown;
    const bool isDefault = FEnv.DefaultMailClient;
    DefaultClientLabel->setVisible(known && isDefault);
    NotDefaultClientLabel->setVisible(known && !isDefault);
    cbSetDefaultClient->setChecked(false);
    cbSetDefaultClient->setEnabled(known && !isDefault);
    // In the order of TExtension, because the loop's index also selects from Associated. An
    // extension that is associated already shows as checked and disabled.
    QCheckBox *const associations[] = {cbAssociateMSG, cbAssociateEML, cbAssociateVCF};
    for (int i = 0; i < TOptionsEnvironment::ExtensionCount; ++i) {
        QCheckBox *box = associations[i];
        box->setChecked(known && FEnv.Associated[size_t(i)]);
        box->setEnabled(known && !FEnv.Associated[size_t(i)]);
    }
}

// The answers come in the background: the page shows at once and the keys
// go on working while the desktop's helper programs run.
void TOptionsDlg::ReadDesktopStateOnce()
{
    // The second flag covers the time between question and answer, so returning to the page
    // meanwhile does not ask again. If ReadDesktopState is empty, LoadSpecialPage has already set
    // FDesktopStateKnown and the empty function is not called. This relies on EnterPage loading
    // the page first.
    if (FDesktopStateKnown || FDesktopStateAsked)
        return;
    FDesktopStateAsked = true;
    // Shows the waiting state before the question goes out.
    LoadDesktopState();
    FEnv.ReadDesktopState(FEnv, this, [this] {
        FDesktopStateKnown = true;
        LoadDesktopState();
    });
}

// The controls whose value is not the setting as it is, page by page.
void TOptionsDlg::LoadSpecialPage(QWidget *page)
{
    // LoadPage calls this once for a page. Each branch has a counterpart in SaveSpecialPage, and a
    // conversion changed in one has to change in the other.
    const TZvSettings &s = FSettings;
    if (page == General) {
        DBFolderEdit->setText(FEnv.IdentityFolder);
        cbShareDatabase->setChecked(FEnv.SharedDatabase);
        cbLargeFileSupport->setChecked(FEnv.LargeFileSupport);
        cbAutoUpdate->setChecked(FEnv.AutoUpdate);
        BackupFolderEdit->setText(s.BackupFolder);
        // Position 1 is btOnExit, 2 is btEveryday, and everything else shows as 0. The array
        // `types` in SaveSpecialPage has the same order, and UpdateEnabling shows the backup time
        // at position 2.
        BackupTypeEdit->setCurrentIndex(s.BackupType == btOnExit ? 1 : s.BackupType == btEveryday ? 2 : 0);
    } else if (page == System) {
        // With no function to ask, the values given in FEnv count as the answer.
        FDesktopStateKnown = FDesktopStateKnown || !FEnv.ReadDesktopState;
        LoadDesktopState();
        // Opened to switch the safe's hot keys on: all five are offered checked.
        const bool offerHotKeys = FOpenedOn == System;
        const bool enabled[] = {s.AutoTypeGlobal, s.AutoTypeSelected, s.AutoTypeUser, s.AutoTypePassword,
                                s.OpenSafe};
        const int codes[] = {s.AutoTypeGlobalHK, s.AutoTypeSelectedHK, s.AutoTypeUserHK, s.AutoTypePasswordHK,
                             s.OpenSafeHK};
        const QList<QAbstractButton *> boxes = HotKeyBoxes();
        const QList<QKeySequenceEdit *> keys = HotKeyEdits();
        for (int i = 0; i < boxes.size(); ++i) {
            boxes[i]->setChecked(offerHotKeys || enabled[i]);
            // A code for which HotKeyToQt gives key 0 shows as an empty field, and SaveSpecialPage
            // stores an empty field as code 0.
            const auto [key, modifiers] = HotKeyToQt(codes[i]);
            keys[i]->setKeySequence(
                key ? QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key)))
                    : QKeySequence());
        }
    } else if (page == Sections) {
        FSections = FEnv.Sections;
        {
            // Unblocked, setFlags would emit itemChanged while the new item is still unchecked.
            // The handler from WirePage would then write false into the very row being read, and
            // each section would show as hidden.
            const QSignalBlocker blocker(SectionList);
            SectionList->clear();
            for (const TOptionsEnvironment::TSectionRow &row : FSections) {
                auto *item = new QListWidgetItem(row.Caption, SectionList);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(row.Visible ? Qt::Checked : Qt::Unchecked);
            }
        }
        // The blocked list sent no currentRowChanged either, so the buttons are brought up to date
        // by hand.
        UpdateSectionButtons();
    } else if (page == Summary) {
        LoadHtmlSize(InfoDescrSizeList, s.InfoDescrSize);
    } else if (page == Mail) {
        cbRecvHeaders->setChecked(s.RecvHeaders());
        CheckOnly(LayoutButtons(), s.MailLayout);
    } else if (page == MsgPreview) {
        LoadHtmlSize(MsgViewFontSizeList, s.MsgViewFontSize);
        LoadColour(OddQuotedTextColorList, s.OddQuotedTextColor);
        LoadColour(EvenQuotedTextColorList, s.EvenQuotedTextColor);
    } else if (page == MsgEdit) {
        LoadHtmlSize(HTMLFontSizeList, s.HTMLFontSize);
        // A stored size that the list does not offer gives -1 and leaves the combo without a
        // selection.
        PlainTextFontSizeList->setCurrentIndex(
            PlainTextFontSizeList->findText(QString::number(s.PlainTextFontSize)));
    } else if (page == Reply) {
        // Through toUpper a stored lower-case letter matches an upper-case entry. A code of 0, or
        // a character the list lacks, falls back to the first entry.
        const int quote = QuoteCharEdit->findText(QChar(s.QuoteChar).toUpper());
        QuoteCharEdit->setCurrentIndex(s.QuoteChar > 0 && quote >= 0 ? quote : 0);
        // The stored style is a button's position among the group's children, and findChildren
        // returns them in child order. Reordering the buttons in the form would change what stored
        // values mean; the receipt buttons below depend on their order in the same way.
        CheckOnly(QuoteStyleGroup->findChildren<QAbstractButton *>(), s.QuoteStyle);
    } else if (page == RequestReceipt) {
        CheckOnly(rgSendReadReceipt->findChildren<QAbstractButton *>(), s.SendReadReceipt);
    } else if (page == MailSecurity) {
        // One number covers the box and both radio buttons: 0 is off, 1 unknown images, 2 all
        // images. Less 1 it is the button's index, so 2 checks rbBlockAllImages and 0 becomes -1,
        // which checks neither.
        cbBlockExtImages->setChecked(s.BlockExtImages != 0);
        CheckOnly({rbBlockUnknownImages, rbBlockAllImages}, s.BlockExtImages - 1);
    } else if (page == Calendar) {
        CalStartOfWeekList->setCurrentIndex(int(s.CalStartOfWeek));
        const QList<QCheckBox *> days = DayBoxes();
        // The boxes mark working days while the setting holds the days off, so the value is
        // inverted: with Saturday and Sunday off, those two boxes are unchecked and the other five
        // checked.
        for (int d = 0; d < days.size(); ++d)
            days[d]->setChecked(!s.CalOffDays.Contains(TZvDayOfWeek(d)));
    } else if (page == SMS) {
        SMSTypeList->setCurrentIndex(0);
        UserCellPhoneEdit->setText(s.UserCellPhone);
    } else if (page == Phone) {
        CheckOnly(PhoneButtons(), s.PhoneType);
        // Program and parameters are edited as one text, with a blank between them only if there
        // are parameters. SplitCommandLine divides them again on saving.
        PhoneApplicationEdit->setText(s.PhoneAppParams.isEmpty()
                                          ? s.PhoneApplication
                                          : s.PhoneApplication + QLatin1Char(' ') + s.PhoneAppParams);
        // The stored number counts from 1: 3 selects the third port, and 0 becomes -1, no
        // selection.
        nrDeviceBox->setCurrentIndex(s.PhoneComPortNo - 1);
        nrDeviceBox->setEnabled(nrDeviceBox->count() > 0);
        // Has to come after setCurrentIndex, whose signal enables the button. So the test is
        // offered only once the user picks another port.
        TestMobilePhone->setEnabled(false);
    } else if (page == Connection) {
        // The password stays masked.
        ProxyServer->setText(s.Proxy.Server);
        ProxyPort->setValue(s.Proxy.Port);
        ProxyAuthentication->setChecked(s.Proxy.BasicAuthentication);
        ProxyUsername->setText(s.Proxy.Username);
        ProxyPassword->setText(s.Proxy.Password);
    } else if (page == ZarvoAgent) {
        // The time servers offered, the stored one whatever it is.
        const QString host = s.NTPHost;
        // Clearing removes the text that LoadPlainBindings has set, and filling an empty combo
        // selects its first entry, so the host is set again after both. Sorting works on a copy
        // and leaves the order in FEnv alone.
        NTPHostEdit->clear();
        QStringList servers = FEnv.TimeServers;
        servers.sort(Qt::CaseInsensitive);
        NTPHostEdit->addItems(servers);
        NTPHostEdit->setCurrentText(host);
    }
}

void TOptionsDlg::SaveSpecialPage(QWidget *page)
{
    // SaveSettings calls this for each loaded page after the plain bindings. The pages are visited
    // in the unspecified order of a QSet, so no branch may depend on another having run.
    TZvSettings &s = FSettings;
    if (page == General) {
        FEnv.SharedDatabase = cbShareDatabase->isChecked();
        FEnv.LargeFileSupport = cbLargeFileSupport->isChecked();
        FEnv.AutoUpdate = cbAutoUpdate->isChecked();
        FEnv.IdentityFolder = DBFolderEdit->text();
        // An empty folder stays empty: a lone separator would name the root.
        s.BackupFolder = BackupFolderEdit->text().trimmed();
        // "/srv/kopie" becomes "/srv/kopie/"; a path that already ends in a slash stays as it is.
        if (!s.BackupFolder.isEmpty() && !s.BackupFolder.endsWith(QLatin1Char('/')))
            s.BackupFolder += QLatin1Char('/');
        const TBackupType types[] = {btNone, btOnExit, btEveryday};
        // Without a selection the index is -1, and qBound turns it into 0, btNone, where the plain
        // index would read before the array.
        s.BackupType = types[qBound(0, BackupTypeEdit->currentIndex(), 2)];
    } else if (page == System) {
        // What was never shown asks nothing of the desktop.
        FEnv.SetDefaultClient =
            FDesktopStateKnown && cbSetDefaultClient->isChecked() && !FEnv.DefaultMailClient;
        const QCheckBox *associations[] = {cbAssociateMSG, cbAssociateEML, cbAssociateVCF};
        // Extensions associated earlier have a checked box too, so the last condition limits the
        // request to those the user has just added.
        for (int i = 0; i < TOptionsEnvironment::ExtensionCount; ++i)
            FEnv.Associate[size_t(i)] =
                FDesktopStateKnown && associations[i]->isChecked() && !FEnv.Associated[size_t(i)];
        // Pointers to the settings, in the order of HotKeyBoxes, let one loop write all five flags
        // and codes.
        bool *enabled[] = {&s.AutoTypeGlobal, &s.AutoTypeSelected, &s.AutoTypeUser, &s.AutoTypePassword,
                           &s.OpenSafe};
        int *codes[] = {&s.AutoTypeGlobalHK, &s.AutoTypeSelectedHK, &s.AutoTypeUserHK, &s.AutoTypePasswordHK,
                        &s.OpenSafeHK};
        const QList<QAbstractButton *> boxes = HotKeyBoxes();
        const QList<QKeySequenceEdit *> keys = HotKeyEdits();
        for (int i = 0; i < boxes.size(); ++i) {
            *enabled[i] = boxes[i]->isChecked();
            // A sequence can hold several key combinations, but only the first is stored. Element
            // 0 is read only after the test for an empty sequence.
            const QKeySequence sequence = keys[i]->keySequence();
            *codes[i] = sequence.isEmpty()
                            ? 0
                            : HotKeyFromQt(sequence[0].key(), int(sequence[0].keyboardModifiers()));
        }
    } else if (page == Sections) {
        // Passes on the new order and the visible flags. Each row's Tag moves along with it, so
        // the caller can still tell which section a moved row is.
        FEnv.Sections = FSections;
    } else if (page == Summary) {
        s.InfoDescrSize = HtmlSize(InfoDescrSizeList);
    } else if (page == Mail) {
        s.SetRecvHeaders(cbRecvHeaders->isChecked());
        s.MailLayout = CheckedIndex(LayoutButtons(), s.MailLayout);
    } else if (page == MsgPreview) {
        s.MsgViewFontSize = HtmlSize(MsgViewFontSizeList);
        s.OddQuotedTextColor = OddQuotedTextColorList->currentData().toInt();
        s.EvenQuotedTextColor = EvenQuotedTextColorList->currentData().toInt();
    } else if (page == MsgEdit) {
        s.HTMLFontSize = HtmlSize(HTMLFontSizeList);
        bool ok = false;
        const int plainSize = PlainTextFontSizeList->currentText().toInt(&ok);
        // The stored size stays when the combo has no selection or its text is no number, so a
        // size missing from the list survives an OK.
        if (ok && PlainTextFontSizeList->currentIndex() >= 0)
            s.PlainTextFontSize = plainSize;
    } else if (page == Reply) {
        s.QuoteChar =
            QuoteCharEdit->currentText().isEmpty() ? '<' : QuoteCharEdit->currentText().at(0).unicode();
        s.QuoteStyle = CheckedIndex(QuoteStyleGroup->findChildren<QAbstractButton *>(), s.QuoteStyle);
    } else if (page == RequestReceipt) {
        s.SendReadReceipt =
            CheckedIndex(rgSendReadReceipt->findChildren<QAbstractButton *>(), s.SendReadReceipt);
    } else if (page == MailSecurity) {
        // The radio buttons count only while the box is checked. With the box checked and neither
        // button chosen the result is 1.
        s.BlockExtImages = !cbBlockExtImages->isChecked() ? 0 : rbBlockAllImages->isChecked() ? 2 : 1;
    } else if (page == Calendar) {
        s.CalStartOfWeek = TZvDayOfWeek(qBound(0, CalStartOfWeekList->currentIndex(), 6));
        // Emptied first because the loop only adds days; a day that was off before and is now
        // checked would otherwise stay off.
        s.CalOffDays = TZvDaysOfWeek();
        const QList<QCheckBox *> days = DayBoxes();
        for (int d = 0; d < days.size(); ++d)
            if (!days[d]->isChecked())
                s.CalOffDays.Include(TZvDayOfWeek(d));
    } else if (page == SMS) {
        s.SMSType = smsByGSMService;
        s.UserCellPhone = UserCellPhoneEdit->text();
    } else if (page == Phone) {
        s.PhoneType = CheckedIndex(PhoneButtons(), s.PhoneType);
        SplitCommandLine(PhoneApplicationEdit->text(), s.PhoneApplication, s.PhoneAppParams);
        // Without a selected port the index is -1 and 0 is stored, which loads as no selection
        // again.
        s.PhoneComPortNo = nrDeviceBox->currentIndex() + 1;
    } else if (page == Connection) {
        s.Proxy.Server = ProxyServer->text();
        s.Proxy.Port = ProxyPort->value();
        s.Proxy.BasicAuthentication = ProxyAuthentication->isChecked();
        s.Proxy.Username = ProxyUsername->text();
        s.Proxy.Password = ProxyPassword->text();
    } else if (page == ZarvoAgent) {
        // A new time server joins the list.
        const QString host = NTPHostEdit->currentText().trimmed();
        // Compared without regard to case, so the same host typed in other capitals is not listed
        // twice. TimeServersChanged is set only when a host was really added.
        if (!host.isEmpty() && !FEnv.TimeServers.contains(host, Qt::CaseInsensitive)) {
            FEnv.TimeServers << host;
            FEnv.TimeServers.sort(Qt::CaseInsensitive);
            FEnv.TimeServersChanged = true;
        }
    }
}

// Entry for entry parallel to HotKeyBoxes, as the loops use one index for both lists.
QList<QKeySequenceEdit *> TOptionsDlg::HotKeyEdits() const
{
    return {AutoTypeGlobalHotKey, AutoTypeSelectedHotKey, AutoTypeUserHotKey, AutoTypePasswordHotKey,
            OpenSafeHotKey};
}

// MailLayout is a position in this list: 2 is rbWideLayout. Another order here would give stored
// values another meaning.
QList<QAbstractButton *> TOptionsDlg::LayoutButtons() const
{
    return {rbNormalLayout, rbCompactLayout, rbWideLayout, rbVerticalLayout};
}

// In the order of the stored values; the radio buttons sit in another order.
QList<QAbstractButton *> TOptionsDlg::PhoneButtons() const
{
    return {cbPhoneSystem, cbPhoneDefault, cbPhoneSkype, cbPhoneApplication, cbPhoneMobile};
}

// Sunday first, as the set's bits.
QList<QCheckBox *> TOptionsDlg::DayBoxes() const
{
    // A position converts directly to TZvDayOfWeek on loading and saving, so 6 has to remain
    // Saturday.
    return {cbSunday, cbMonday, cbTuesday, cbWednesday, cbThursday, cbFriday, cbSaturday};
}

// The pages built so far.
void TOptionsDlg::UpdateEnabling()
{
    // A page's pointers are null until its form is made, and this runs on changes to any page, so
    // each block first asks whether its page is built. Controls of an unbuilt page must not be
    // touched outside such a test.
    if (Built(General)) {
        const bool daily = BackupTypeEdit->currentIndex() == 2;
        BackupTimeLabel->setVisible(daily);
        BackupTimeEdit->setVisible(daily);
    }
    if (Built(DefaultValues)) {
        // The default values can be edited only while a database is open, even if the box is
        // checked.
        const bool defaults = FEnv.DatabaseOpen && UseDefaultCheck->isChecked();
        for (QWidget *w :
             std::initializer_list<QWidget *>{DefaultContactTypeLookup, DefaultAnniversLookup,
                                              DefaultCountryEdit, DefaultProvinceEdit, DefaultCityEdit})
            w->setEnabled(defaults);
    }
    // A check box with the number and the unit of its interval, which are enabled and disabled
    // together.
    struct TJob
    {
        QAbstractButton *Box;
        QWidget *Edit, *Unit;
    };
    if (Built(ZarvoAgent))
        for (const TJob &job : {TJob{cbCheckNewMail, CheckMailFreqEdit, CheckMailFreqUnitList},
                                TJob{cbCheckAlarm, CheckAlarmFreqEdit, CheckAlarmFreqUnitList},
                                TJob{cbTimeSync, TimeSyncFreqEdit, TimeSyncFreqUnitList}}) {
            job.Edit->setEnabled(job.Box->isChecked());
            job.Unit->setEnabled(job.Box->isChecked());
        }
    if (Built(AntiSpam)) {
        // Either rule alone makes the filter count as on, and exactly one of the two labels shows.
        const bool filterOn = cbAntiSpamActive->isChecked() || cbDeleteSpam->isChecked();
        AntiSpamOnLabel->setVisible(filterOn);
        AntiSpamOffLabel->setVisible(!filterOn);
    }
    if (Built(Phone)) {
        PhoneApplicationEdit->setEnabled(cbPhoneApplication->isChecked());
        BrowsePhoneAppBtn->setEnabled(cbPhoneApplication->isChecked());
    }
    if (Built(SMS))
        ConfigureSMS->setEnabled(SMSTypeList->currentIndex() == 0);
}

void TOptionsDlg::UpdateSectionButtons()
{
    // Without a current row the value is -1 and both buttons are off. In a list of five rows, row
    // 4 fails 4 < 4, so only moving up is left.
    const int row = SectionList->currentRow();
    SectionUpBtn->setEnabled(row > 0);
    SectionDownBtn->setEnabled(row >= 0 && row < SectionList->count() - 1);
}

// Swaps the current section with its neighbour, both in FSections and in the list; `delta` is -1
// for up and 1 for down.
void TOptionsDlg::MoveSection(int delta)
{
    const int row = SectionList->currentRow();
    const int other = row + delta;
    // The test of `row` is needed by itself: with no current row, -1 + 1 gives 0, which would pass
    // as a valid target.
    if (row < 0 || other < 0 || other >= SectionList->count())
        return;
    FSections.swapItemsAt(row, other);
    // Taking the item out and putting it back changes the current row along the way; blocked, the
    // list reports none of these steps, and the buttons are set once at the end.
    const QSignalBlocker blocker(SectionList);
    // takeItem hands the item to the caller and insertItem gives it back to the list, so it keeps
    // its caption and tick and is not deleted.
    QListWidgetItem *item = SectionList->takeItem(row);
    SectionList->insertItem(other, item);
    SectionList->setCurrentRow(other);
    UpdateSectionButtons();
}

// The working hours stay at least an hour apart; one change moves at most
// the other picker.
void TOptionsDlg::CalBeginWorkEditChange()
{
    const QTime begin = CalBeginWorkEdit->time();
    // A begin of 16:30 with an end of 17:00 moves the end to 17:30. From 23:00 on the added hour
    // wraps past midnight, 23:30 giving 00:30; the second condition notices this and leaves the
    // end where it is.
    if (CalEndWorkEdit->time() < begin.addSecs(3600) && begin.addSecs(3600) > begin) {
        // Blocked so that the new end does not start CalEndWorkEditChange, which could move the
        // begin the user is editing.
        const QSignalBlocker blocker(CalEndWorkEdit);
        CalEndWorkEdit->setTime(begin.addSecs(3600));
    }
}

void TOptionsDlg::CalEndWorkEditChange()
{
    const QTime end = CalEndWorkEdit->time();
    // The mirror case: an end of 09:00 with a begin of 08:30 moves the begin to 08:00, again with
    // its signal blocked.
    if (end < CalBeginWorkEdit->time().addSecs(3600)) {
        const QSignalBlocker blocker(CalBeginWorkEdit);
        CalBeginWorkEdit->setTime(end.addSecs(-3600));
    }
}

void TOptionsDlg::LoadLayoutPictures()
{
    // A picture that cannot be read stops the rest, silently.
    const QString folder = ProgramFolder + QStringLiteral("Images/");
    // "Images/" is appended directly, so ProgramFolder must end with a separator. WirePage calls
    // this when the Mail page is built, so the caller has to set the folder before that page first
    // shows.
    const std::pair<QLabel *, const char *> pictures[] = {{NormalLayoutImage, "normal_layout.png"},
                                                          {CompactLayoutImage, "compact_layout.png"},
                                                          {WideLayoutImage, "wide_layout.png"},
                                                          {VerticalLayoutImage, "vertical_layout.png"}};
    for (const auto &[label, file] : pictures) {
        QPixmap picture;
        // Labels from the failing picture onwards keep what the form gave them.
        if (!picture.load(folder + QLatin1String(file)))
            return;
        label->setPixmap(picture);
    }
}

void TOptionsDlg::BrowseFolder(QLineEdit *edit, const QString &title)
{
    // The dialog starts in the folder now entered and returns an empty string on Cancel, which
    // leaves the edit alone. A chosen folder gets a final slash unless it has one, as the root
    // does.
    const QString folder = QFileDialog::getExistingDirectory(this, title, edit->text());
    if (!folder.isEmpty())
        edit->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void TOptionsDlg::BrowseSound(QLineEdit *edit)
{
    // Cancel gives an empty name, and the path entered before stays.
    const QString file = QFileDialog::getOpenFileName(this, QString(), edit->text(), QStringLiteral("*.wav"));
    if (!file.isEmpty())
        edit->setText(file);
}

void TOptionsDlg::BrowseStationery()
{
    // Starts at the current stationery if that file exists, otherwise in the program's own
    // "Stationery/" folder, which again needs ProgramFolder to end with a separator.
    const QFileInfo current(DefaultStationeryEdit->text());
    const QString start =
        current.isFile() ? current.filePath() : ProgramFolder + QStringLiteral("Stationery/");
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), start,
                                     QStringLiteral("Wszystkie (*.jpg *.jpeg *.bmp);;Obrazy JPEG "
                                                    "(*.jpg);;Obrazy JPEG (*.jpeg);;Mapy bitowe (*.bmp)"));
    if (!file.isEmpty())
        DefaultStationeryEdit->setText(file);
}

void TOptionsDlg::BrowsePhoneApp()
{
    const QFileInfo current(PhoneApplicationEdit->text());
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), current.dir().exists() ? current.filePath() : QString());
    // The chosen file replaces the whole text, including any parameters typed after the old
    // program.
    if (!file.isEmpty())
        PhoneApplicationEdit->setText(file);
}

void TOptionsDlg::TestMobilePhoneClick()
{
    // Opening the device for reading and writing is the whole test: success shows no message, and
    // the port closes when `port` goes out of scope. With no port selected the name would be just
    // "/dev/", so the index is checked before anything is opened.
    QFile port(QStringLiteral("/dev/") + nrDeviceBox->currentText());
    if (nrDeviceBox->currentIndex() < 0 || !port.open(QIODevice::ReadWrite))
        zv::ui::messageBox(QStringLiteral("Brak połączenia!"), zv::ui::Icon::Warning);
}
