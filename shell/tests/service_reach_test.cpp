/*
 * Sends named services and a double click through the real main window and checks that they arrive
 * in the mail section. Each test starts with the mail section shown and goes back to the summary
 * before the window is torn down. Success is read from the effect, such as a dialog, a checked
 * action or an opened viewer, and from a log without the note that a service was not found.
 */
#include "contacts/ui/address_form.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/msg_view_form.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The named services the windows ask for reach the mail section's own
// operations in the running program.
class ServiceReach : public ShownMainWindow
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShownMainWindow::SetUp());
        ASSERT_TRUE(form->ShowSection(sectMail));
    }
    void TearDown() override
    {
        EXPECT_TRUE(form->ShowSection(sectSummary));
        ShownMainWindow::TearDown();
    }
    zv::test::ScriptedUi ui;
};

TEST_F(ServiceReach, MailCleanupOpensItsDialog)
{
    zv::test::LogCapture log;
    QString shown;
    // The handler is set before the request, because the modal dialog holds RequestService until
    // it is closed. Rejecting it lets the call return.
    zv::test::whenModal<QDialog>([&shown](QDialog &dialog) {
        shown = dialog.objectName();
        dialog.reject();
    });
    form->RequestService(QStringLiteral("MailCleanup"));
    EXPECT_EQ(shown, QStringLiteral("TMailCleanupDlg"));
    EXPECT_FALSE(log.Logged(QStringLiteral("not available")));
}

TEST_F(ServiceReach, MailViewServicesChangeTheView)
{
    TMailForm *mail = TMailForm::Instance();
    ASSERT_NE(mail, nullptr);
    zv::test::LogCapture log;
    form->RequestService(QStringLiteral("ShowUnreadMail"));
    EXPECT_TRUE(mail->FormAction(QStringLiteral("DisplayUnread"))->isChecked());
    form->RequestService(QStringLiteral("ShowAllMessages"));
    EXPECT_TRUE(mail->FormAction(QStringLiteral("DisplayAll"))->isChecked());
    form->RequestService(QStringLiteral("ShowMailResults"));
    // The results view has no check of its own here; it is enough that the view of all messages
    // was left.
    EXPECT_FALSE(mail->FormAction(QStringLiteral("DisplayAll"))->isChecked());
    // These services leave no state that is compared, so only the log tells whether they were
    // found.
    for (const char *name : {"SelectFolder", "FillAccountFilter", "RefreshMailViews"})
        form->RequestService(QLatin1String(name), {QStringLiteral("1")});
    EXPECT_FALSE(log.Logged(QStringLiteral("not available")));
}

TEST_F(ServiceReach, AMessageOfAContactsMailListOpensInTheViewer)
{
    TZvTable &people = dm->AddressList;
    people.Append();
    people.FieldByName(QStringLiteral("search_name")).SetAsString(QStringLiteral("Adam"));
    people.FieldByName(QStringLiteral("display_name")).SetAsString(QStringLiteral("Adam"));
    people.Post();
    // The id is known after Post and ties the contact row below to this person.
    const int adam = people.FieldByName(QStringLiteral("address_id")).AsInteger();
    dm->DocDB.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                     "VALUES (?, 'P', 3, 'adam@x.pl')"),
                      {adam});
    // Another message first, so that a wrong id shows the wrong one.
    for (const char *subject : {"Inna", "Od Adama"})
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_messages (folder_id, \"from\", subject, message_id) "
                           "VALUES (1, ?, ?, '<1@x.pl>')"),
            {QString::fromLatin1(subject) == QLatin1String("Inna") ? QStringLiteral("ewa@y.pl")
                                                                   : QStringLiteral("adam@x.pl"),
             QString::fromLatin1(subject)});
    // The loop inserts Adam's message last, so the last identity is the id the viewer must show.
    const qint64 id = dm->DocDB.LastIdentity();
    // The rows went in by SQL and not through the tables, so the data sets are told to read again.
    dm->DocDB.InvalidateDataSets();

    form->show();
    ASSERT_TRUE(form->ShowSection(sectAddress));
    auto *view = qobject_cast<TAddressForm *>(form->Sections().SectionView(sectAddress));
    ASSERT_NE(view, nullptr);
    // The selected address becomes active some time after the section is shown, hence the wait.
    ASSERT_TRUE(zv::test::waitFor([this] { return dm->SelAddress.Active(); }, 5000));
    view->findChild<QAction *>(QStringLiteral("ActionPage"))->trigger();
    view->SetActionType(2);
    ASSERT_EQ(dm->AddressMail.RecordCount(), 1);
    zv::test::LogCapture log;
    view->MailGridDblClick();
    TMsgViewForm *viewer = nullptr;
    // The viewer is a window of its own, so it is looked for among the top-level widgets, passing
    // over hidden ones.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TMsgViewForm *>(w); v && v->isVisible())
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->MessageId(), id);
    viewer->close();
    EXPECT_FALSE(log.Logged(QStringLiteral("no section offers")));
}

} // namespace
