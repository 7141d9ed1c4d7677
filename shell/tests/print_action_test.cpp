/*
 * Triggers the print actions of a real main window and reads the text back from the PDF they
 * produce. SetUp swaps two process-wide hooks, the printer list and the PDF file chooser, and
 * TearDown puts them back. The tests write a row straight into the identity's database, switch to
 * the matching section, refresh the actions, register an answer for the modal dialog and only then
 * trigger the action.
 */
#include "datastore/doc_dm.h"
#include "printing/tests/print_test_identity.h"
#include "printing/ui/print_dlg.h"
#include "printing/ui/print_envelope_dlg.h"
#include "printing/ui/print_output.h"
#include "shell/main_actions.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/modal_dialogs.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// The main window's print actions reach the printouts; without a printer
// they go to a PDF file.
class PrintActionTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        InstallProgramSections(*form);
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        actions = TMainActions::Of(*form);
        // The actions have a printer list of their own, which offers one entry here, while the
        // list of zv::print is emptied below.
        actions->Printers = [] { return QStringList{QStringLiteral("PDF")}; };
        savedPrinters = zv::print::PrinterNames;
        savedChooser = zv::print::ChoosePdfFile;
        zv::print::PrinterNames = [] { return QStringList(); };
        // The lambda reads the member when it is called, so giving pdf its value on the next line
        // is still in time.
        zv::print::ChoosePdfFile = [this](QWidget *) { return pdf; };
        pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
    }
    void TearDown() override
    {
        zv::print::PrinterNames = savedPrinters;
        zv::print::ChoosePdfFile = savedChooser;
        MainWindowOverIdentity::TearDown();
    }

    TMainActions *actions = nullptr;
    QString pdf;
    std::function<QStringList()> savedPrinters;
    std::function<QString(QWidget *)> savedChooser;
};

TEST_F(PrintActionTest, NotesPrintThroughTheDialog)
{
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO notes (note_date, subject, note) VALUES (?, 'Zakupy', 'chleb')"),
        {QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 09:00:00.000")});
    form->Sections().SwitchSection(sectNotes, true);
    // Refreshed by hand, so that trigger() does not meet an action still set for the previous
    // section.
    actions->ActionUpdate();
    // Stays false if the dialog never opens, so the check after the trigger catches a missing
    // dialog as well as a wrong print code or title.
    bool shown = false;
    zv::test::whenModal<TPrintDlg>([&](TPrintDlg &dlg) {
        shown = dlg.PrintCode() == pcNotes && dlg.windowTitle() == QStringLiteral("Drukuj");
        dlg.accept();
    });
    actions->Print->trigger();
    EXPECT_TRUE(shown);
    const QString text = zv::test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Zakupy")));
    EXPECT_TRUE(text.contains(QStringLiteral("chleb")));
}

TEST_F(PrintActionTest, EnvelopesPrintFromTheAddressBook)
{
    dm->DocDB.Execute(QStringLiteral("INSERT INTO address_book (search_name, display_name, home_street) "
                                     "VALUES ('Wójcik', 'Ewa Wójcik', 'Różana 4')"));
    form->Sections().SwitchSection(sectAddress, true);
    actions->ActionUpdate();
    zv::test::whenModal<TPrintEnvelopeDlg>([](TPrintEnvelopeDlg &dlg) { dlg.accept(); });
    actions->EnvelopePrint->trigger();
    const QString text = zv::test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Ewa Wójcik")));
    EXPECT_TRUE(text.contains(QStringLiteral("Różana 4")));
}

} // namespace
