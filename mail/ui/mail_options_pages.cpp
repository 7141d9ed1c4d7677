/*
 * Builds the entries through which the settings dialog gets the signature pages and the spam
 * filter's pages. In both, Prepare opens the tables and Factory makes the object that fills the
 * pages; the spam entry also has Release, which closes tables again. Prepare has to run before
 * Factory, since the signature page takes its table only if it is already active. Load and Save
 * move values between the settings and the controls, and Finish lets go of the tables. Table work
 * goes through OpenDoc, which answers null unless a document with an open identity exists.
 */
#include "mail/ui/mail_options_pages.h"

#include "datastore/doc_dm.h"
#include "datastore/doc_mail_services.h"
#include "foundation/settings.h"
#include "mail/ui/logging.h"
#include "mail/ui/signatures_page.h"
#include "mail/ui/spam_pages.h"
#include "platform/db/engine_error.h"
#include "platform/ui/user_interface.h"

#include <QLayout>

namespace {

TDocDM *OpenDoc()
{
    TDocDM *dm = DocDM();
    return dm && dm->IdentityOpen() ? dm : nullptr;
}

class TSignatureOptions : public TZvOptionsPages
{
public:
    explicit TSignatureOptions(const TZvOptionsPageContext &context)
    {
        QWidget *page = context.Pages.value(0);
        FPage = new TSignaturesPage(page);
        ReplaceOptionsPage(page, FPage);
        FPage->PictureFolder = context.ProgramFolder + QStringLiteral("Images/Skype/");
        if (TDocDM *dm = OpenDoc(); dm && dm->Signatures.Active())
            FPage->SetTable(&dm->Signatures);
    }
    void Load(const TZvSettings &settings) override
    {
        FPage->cbSignAllMsg->setChecked(settings.SignAllMsg);
        FPage->cbNotSignReFwd->setChecked(settings.NotSignReFwd);
    }
    void Save(TZvSettings &settings) override
    {
        settings.SignAllMsg = FPage->cbSignAllMsg->isChecked();
        settings.NotSignReFwd = FPage->cbNotSignReFwd->isChecked();
    }
    void Enter(QWidget *) override { FPage->Enter(); }
    void Leave(QWidget *) override { FPage->StoreSignatureEdit(); }
    void Finish(bool) override { FPage->Detach(); }

private:
    TSignaturesPage *FPage = nullptr;
};

class TSpamOptions : public TZvOptionsPages
{
public:
    explicit TSpamOptions(const TZvOptionsPageContext &context)
        : FPages(new TSpamPages(OpenDoc(), context.Dialog)), FFilterPage(context.Pages.value(0))
    {
        FPages->ProgramFolder = context.ProgramFolder;
        // The first page is taken as the filter page and the rest as the pages for the lists,
        // which ties this call to the order of PageNames in SpamOptionsPages.
        FPages->PlaceInto(context.Pages.mid(1), context.Pages.value(0));
    }
    void Load(const TZvSettings &settings) override { FPages->Load(settings); }
    void Save(TZvSettings &settings) override { FPages->Save(settings); }
    // Built while the filter page comes to the front, after it was shown.
    void Enter(QWidget *page) override
    {
        if (page == FFilterPage && !FCounted) {
            FCounted = true;
            FPages->ShowTrainingCounts();
        }
    }
    void Finish(bool accepted) override
    {
        // Cancelling the dialog drops the request to optimize. The pruning can take a while, hence
        // the busy cursor, and the tables are closed whether it ran or not.
        if (TDocDM *dm = OpenDoc(); accepted && FPages->OptimizeRequested() && dm && dm->MailServices) {
            zv::ui::BusyCursor busy;
            dm->MailServices->PruneSpamWords(*dm);
        }
        FPages->CloseTables();
    }

private:
    TSpamPages *FPages;
    QWidget *FFilterPage;
    bool FCounted = false;
};

} // namespace

TZvOptionsPagesEntry SignatureOptionsPages()
{
    TZvOptionsPagesEntry entry;
    entry.PageNames = {QStringLiteral("MsgSign")};
    entry.Factory = [](const TZvOptionsPageContext &context) -> std::unique_ptr<TZvOptionsPages> {
        return std::make_unique<TSignatureOptions>(context);
    };
    // Opened before the dialog shows: a table its password does not open
    // stops the dialog there, not inside its event loop.
    entry.Prepare = [] {
        // A table that is already open is refreshed, so the page starts from current rows in both
        // cases.
        if (TDocDM *dm = OpenDoc())
            dm->Signatures.Active() ? dm->Signatures.Refresh() : dm->Signatures.Open();
    };
    return entry;
}

TZvOptionsPagesEntry SpamOptionsPages()
{
    TZvOptionsPagesEntry entry;
    entry.PageNames = {QStringLiteral("AntiSpam"),       QStringLiteral("WhiteList"),
                       QStringLiteral("BlackList"),      QStringLiteral("BlockCountries"),
                       QStringLiteral("BlockLanguages"), QStringLiteral("BlockHeaders"),
                       QStringLiteral("SpamLog")};
    entry.Factory = [](const TZvOptionsPageContext &context) -> std::unique_ptr<TZvOptionsPages> {
        return std::make_unique<TSpamOptions>(context);
    };
    // The tables the dialog opens are closed again when it ends; the spam
    // log is optional.
    auto opened = std::make_shared<QList<TZvTable *>>();
    // Both lambdas hold the same list through the shared pointer, so Release knows which of these
    // tables Prepare opened and leaves those alone that were open before.
    entry.Prepare = [opened] {
        TDocDM *dm = OpenDoc();
        if (!dm)
            return;
        for (TZvTable *table :
             {&dm->WhiteList, &dm->BlackList, &dm->SpamBody, &dm->SpamSubject, &dm->MailSynchronize})
            if (!table->Active()) {
                // A table is noted right after its own Open, so if a later one throws, the earlier
                // ones are still known to Release. MailSynchronize is not noted and stays open
                // after the dialog.
                table->Open();
                if (table != &dm->MailSynchronize)
                    *opened << table;
            }
        // An engine error from the log is caught here, so that it does not stop the dialog as an
        // error from the tables above would.
        try {
            if (!dm->SpamLog.Active() && dm->SpamLog.Exists())
                dm->SpamLog.Open();
        } catch (const EZvEngineError &e) {
            qCInfo(zvLogMailUi) << "the spam log stays closed:" << e.Message();
        }
    };
    entry.Release = [opened] {
        TDocDM *dm = OpenDoc();
        if (dm) {
            for (TZvTable *table : std::as_const(*opened))
                table->Close();
            if (dm->SpamLog.Active())
                dm->SpamLog.Close();
        }
        // Emptied even when there is no document, so the next Prepare starts without table
        // pointers from this time.
        opened->clear();
    };
    return entry;
}
