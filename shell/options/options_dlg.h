#pragma once

#include "services/sections/options_pages.h"
#include "ui_options_dlg.h"
#include "ui_page_anti_spam.h"
#include "ui_page_calendar.h"
#include "ui_page_connection.h"
#include "ui_page_default_values.h"
#include "ui_page_general.h"
#include "ui_page_mail.h"
#include "ui_page_mail_security.h"
#include "ui_page_msg_edit.h"
#include "ui_page_msg_preview.h"
#include "ui_page_phone.h"
#include "ui_page_reply.h"
#include "ui_page_request_receipt.h"
#include "ui_page_sections.h"
#include "ui_page_sms.h"
#include "ui_page_sounds.h"
#include "ui_page_summary.h"
#include "ui_page_system.h"
#include "ui_page_user.h"
#include "ui_page_zarvo_agent.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TZvSettings;

// What the settings dialog shows besides the settings object: values of the
// identity, the registry and the system. The dialog reads them on load and
// writes its answers back on OK; the main window applies them.
struct TOptionsEnvironment
{
    enum TExtension { extMsg, extEml, extVcf, ExtensionCount };
    struct TSectionRow
    {
        QString Caption;
        bool Visible = true;
        int Tag = 0; // the caller's own index of the section
    };

    QString IdentityFolder;
    bool SharedDatabase = false;
    bool LargeFileSupport = false;
    bool AutoUpdate = false;
    bool DatabaseOpen = false;
    bool DefaultMailClient = false;
    std::array<bool, ExtensionCount> Associated{};
    // Asks the desktop for DefaultMailClient and Associated, which takes a
    // while (a helper program per question): the dialog asks the first time
    // the "System" page shows, and the page waits for the answers without
    // holding the window. The asker writes them into `env` and then runs
    // `done`, later and never after `context` is gone. Without it the two
    // are as given.
    std::function<void(TOptionsEnvironment &env, QObject *context, std::function<void()> done)>
        ReadDesktopState;
    QList<TSectionRow> Sections;
    QStringList TimeServers;

    // Answers of OK.
    bool SetDefaultClient = false;
    std::array<bool, ExtensionCount> Associate{};
    bool TimeServersChanged = false;
};

// The controls of the dialog's own pages, a form each. A page's form is made
// the first time the page comes to the front: until then its pointers are
// null.
struct TOptionsPageForms : public Ui::TOptionsGeneralPage,
                           public Ui::TOptionsDefaultValuesPage,
                           public Ui::TOptionsSystemPage,
                           public Ui::TOptionsUserPage,
                           public Ui::TOptionsSectionsPage,
                           public Ui::TOptionsSummaryPage,
                           public Ui::TOptionsMailPage,
                           public Ui::TOptionsMsgPreviewPage,
                           public Ui::TOptionsMsgEditPage,
                           public Ui::TOptionsReplyPage,
                           public Ui::TOptionsRequestReceiptPage,
                           public Ui::TOptionsMailSecurityPage,
                           public Ui::TOptionsAntiSpamPage,
                           public Ui::TOptionsCalendarPage,
                           public Ui::TOptionsSMSPage,
                           public Ui::TOptionsPhonePage,
                           public Ui::TOptionsConnectionPage,
                           public Ui::TOptionsZarvoAgentPage,
                           public Ui::TOptionsSoundsPage
{
};

// The settings dialog: a tree of pages on the left, the pages on the right.
// Nothing reaches the settings object or the environment before OK. Every
// page, its own or a section's, is built the first time it comes to the front
// (a test reaches a page's controls after selecting its node).
class TOptionsDlg : public QDialog, public Ui::TOptionsDlg, public TOptionsPageForms
{
public:
    static constexpr int PageCount = 28;
    static constexpr int NodeCount = 28;

    TOptionsDlg(TZvSettings &settings, TOptionsEnvironment &environment,
                const QList<TZvOptionsPagesEntry> &sectionPages = {}, QWidget *parent = nullptr);
    ~TOptionsDlg() override;

    // Selects a tree node (not a page: the spam log's node and page differ).
    void SelectNode(int node);
    void LoadSettings();
    void SaveSettings();

    static int PageOfNode(int node);
    int CurrentPage() const;
    QString CurrentPageName() const;
    int HelpContext() const;

    // The sections' pages once the dialog closed: `accepted` when its table
    // edits were kept.
    void FinishSectionPages(bool accepted);

    // The gateway account dialog of the SMS page, and the program folder of
    // the pictures and stationery; set by the caller.
    std::function<void(QWidget *owner)> ConfigureSmsGateway;
    QString ProgramFolder;

    void setVisible(bool visible) override;

private:
    struct TSectionPages
    {
        TZvOptionsPagesEntry Entry;
        std::unique_ptr<TZvOptionsPages> Pages; // built on the first visit
    };

    void BuildTree();
    void BuildPage(QWidget *page);
    void WirePage(QWidget *page);
    void ButtonsLastInFocusChain();
    bool Built(QWidget *page) const { return FBuiltPages.contains(page); }
    void AddSummaryLinks();
    TSectionPages *SectionPagesOf(QWidget *page);
    void EnterSectionPage(QWidget *page);
    void LeaveSectionPage(QWidget *page);
    void SelectPage(const QString &name);
    void SetLabelBuddies(QWidget *page);
    void SettingsTreeChange();
    void NotebookPageChanged(int page);
    void EnterPage(QWidget *page);
    void LoadPage(QWidget *page);
    QWidget *PageOf(QWidget *control) const;
    void LoadPlainBindings(QWidget *page);
    void SavePlainBindings();
    void LoadSpecialPage(QWidget *page);
    void SaveSpecialPage(QWidget *page);
    void ReadDesktopStateOnce();
    void LoadDesktopState();
    void LoadLayoutPictures();
    void UpdateEnabling();
    void UpdateSectionButtons();
    void MoveSection(int delta);
    void CalBeginWorkEditChange();
    void CalEndWorkEditChange();
    void BrowseFolder(QLineEdit *edit, const QString &title);
    void BrowseSound(QLineEdit *edit);
    void BrowseStationery();
    void BrowsePhoneApp();
    void TestMobilePhoneClick();
    QList<QAbstractButton *> HotKeyBoxes() const;
    QList<QKeySequenceEdit *> HotKeyEdits() const;
    QList<QAbstractButton *> LayoutButtons() const;
    QList<QAbstractButton *> PhoneButtons() const;
    QList<QCheckBox *> DayBoxes() const;

    TZvSettings &FSettings;
    TOptionsEnvironment &FEnv;
    bool FDesktopStateKnown = false;
    bool FDesktopStateAsked = false;
    QList<TOptionsEnvironment::TSectionRow> FSections;
    bool FLoaded = false;
    QSet<QWidget *> FBuiltPages;
    std::vector<TSectionPages> FSectionPages;
    // The dialog's own pages are loaded the first time they show, and only
    // those are saved.
    QSet<QWidget *> FLoadedPages;
    QWidget *FOpenedOn = nullptr;
    QWidget *FShownPage = nullptr;
};
