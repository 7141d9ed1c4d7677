/*
 * Runs the program's "show next time" notices and checks what they show, return and remember.
 * closePrompt builds a typical dialog over an optional MapStore; a whenShown callback is set
 * before Execute and works on the form while that call blocks. The tick box means the opposite of
 * GetShowNextTime: ticking it stores false. Later tests cover the picture, the form's height, the
 * help button and the dialogs created by name.
 */
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/info_dialogs.h"

#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/program_images.h"
#include "widget_test_helpers.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using zv::test::child;
using zv::test::whenShown;

namespace {

// A missing path gives the caller's fallback, so a dialog that was not answered yet sees its own
// default.
class MapStore : public zv::ui::BooleanStore
{
public:
    bool ReadBoolean(const QString &path, bool fallback) const override
    {
        return values.value(path, fallback);
    }
    void WriteBoolean(const QString &path, bool value) override { values[path] = value; }
    QMap<QString, bool> values;
};

std::unique_ptr<TZvInfoDialog> closePrompt(zv::ui::BooleanStore *store)
{
    auto dlg = std::make_unique<TZvInfoDialog>(QStringLiteral("ClosePromptDlg"));
    dlg->SetAppStorage(store);
    // The storage key is this path followed by the dialog's name: "GUI\ClosePromptDlg".
    dlg->SetAppStoragePath(QStringLiteral("GUI\\"));
    dlg->SetDialogType(TZvMsgDlgType::Confirmation);
    dlg->SetTitle(QStringLiteral("Zarvo Tessarium"));
    dlg->SetPrompt(QStringLiteral("&Nie pytaj się następnym razem"));
    dlg->SetInfo(
        QStringLiteral("Program zostanie zminimalizowany do ikony w pasku zadań obok zegara systemowego."));
    return dlg;
}

} // namespace

TEST(InfoDialog, TickingTheBoxAndCancellingStoresFalseUnderTheDialogsName)
{
    MapStore store;
    auto dlg = closePrompt(&store);
    ASSERT_TRUE(dlg->GetShowNextTime());
    QString title, info, prompt;
    // Starts with the value the test rejects, so it fails if the callback does not run.
    bool tickedAtStart = true;
    whenShown<TInfoForm>([&](TInfoForm *form) {
        title = form->windowTitle();
        info = child<QLabel>(form, "InfoLabel")->text();
        auto *box = child<QCheckBox>(form, "cbShowNextTime");
        prompt = box->text();
        tickedAtStart = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton);
        // Cancel affects only the result of Execute; the state of the box is stored all the same.
        QTest::mouseClick(child<QPushButton>(form, "CancelBtn"), Qt::LeftButton);
    });
    EXPECT_FALSE(dlg->Execute());
    // The default is true, so a missing entry fails this check instead of passing as false.
    EXPECT_EQ(store.values.value(QStringLiteral("GUI\\ClosePromptDlg"), true), false);
    EXPECT_FALSE(dlg->GetShowNextTime());
    EXPECT_FALSE(tickedAtStart);
    EXPECT_EQ(title, QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(prompt, QStringLiteral("&Nie pytaj się następnym razem"));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Program zostanie zminimalizowany")));

    // A new instance over the same storage (the next run) reads the answer and
    // shows the box ticked; OK with the box cleared asks again next time.
    auto again = closePrompt(&store);
    EXPECT_FALSE(again->GetShowNextTime());
    bool ticked = false;
    whenShown<TInfoForm>([&](TInfoForm *form) {
        auto *box = child<QCheckBox>(form, "cbShowNextTime");
        ticked = box->isChecked();
        box->setChecked(false);
        // Return reaches the OK button as the form's default, so Execute gives true.
        QTest::keyClick(form, Qt::Key_Return);
    });
    EXPECT_TRUE(again->Execute());
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(again->GetShowNextTime());
}

// Without a storage the answer lives in the dialog object itself: the same instance remembers it,
// a new one starts with true again.
TEST(InfoDialog, WithoutAStorageTheAnswerIsForgottenByTheNextInstance)
{
    auto dlg = closePrompt(nullptr);
    whenShown<TInfoForm>([](TInfoForm *form) {
        child<QCheckBox>(form, "cbShowNextTime")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(dlg->Execute());
    EXPECT_FALSE(dlg->GetShowNextTime());
    EXPECT_TRUE(closePrompt(nullptr)->GetShowNextTime());
}

// Only warning.ico is created in the Images folder, so the Warning type has a picture and the
// Error type has none to find.
TEST(InfoDialog, ShowsTheTypesPictureWhenItsFileExistsAndNoneOtherwise)
{
    QTemporaryDir program;
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("Images")));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(icon.save(program.filePath(QStringLiteral("Images/warning.ico")), "ICO"));
    zv::ui::SetProgramFolderForImages(program.path());
    // The image folder is shared by the whole program, so it must not keep pointing at the
    // temporary folder once that is removed.
    const auto restore = qScopeGuard([] { zv::ui::SetProgramFolderForImages(QString()); });

    for (const auto &[type, expectPicture] :
         {std::pair{TZvMsgDlgType::Warning, true}, std::pair{TZvMsgDlgType::Error, false}}) {
        auto dlg = closePrompt(nullptr);
        dlg->SetDialogType(type);
        // Seeded with the opposite of the expected value, so a callback that does not run cannot
        // pass.
        bool hasPicture = !expectPicture;
        whenShown<TInfoForm>([&](TInfoForm *form) {
            hasPicture = !child<QLabel>(form, "Image")->pixmap().isNull();
            form->reject();
        });
        dlg->Execute();
        EXPECT_EQ(hasPicture, expectPicture) << int(type);
    }
}

TEST(InfoDialog, ALongMessageGrowsTheFormDownwards)
{
    // Sizes are read inside the callback, while the form is shown and its layout applies, and
    // returned as form height and label height.
    auto heightFor = [](const QString &info) {
        auto dlg = closePrompt(nullptr);
        dlg->SetInfo(info);
        int height = 0;
        int labelHeight = 0;
        whenShown<TInfoForm>([&](TInfoForm *form) {
            height = form->height();
            labelHeight = child<QLabel>(form, "InfoLabel")->height();
            form->reject();
        });
        dlg->Execute();
        return std::pair{height, labelHeight};
    };
    const auto [shortForm, shortLabel] = heightFor(QStringLiteral("Krótko."));
    const auto [longForm, longLabel] = heightFor(
        QStringLiteral("Podczas zamiany formatu wiadomości z HTML na zwykły tekst, utracone zostaną "
                       "wszystkie elementy formatujące wiadomości. Czy chcesz zmienić format "
                       "wiadomości? ")
            .repeated(2));
    // More than three text lines proves that the long message really wrapped; otherwise the next
    // check would compare almost equal heights.
    EXPECT_GT(longLabel, 3 * QFontMetrics(QApplication::font()).height());
    // The form must grow by at least as much as the label, with one pixel of tolerance. If the
    // label grows by 80, the form has to grow by 79 or more.
    EXPECT_GE(longForm - shortForm, longLabel - shortLabel - 1);
}

TEST(InfoDialog, HelpIsOfferedOnlyWithATopic)
{
    int opened = 0;
    const auto previous = zv::ui::SetHelpHandler([&](int topic) { opened = topic; });
    const auto restore = qScopeGuard([&] { zv::ui::SetHelpHandler(previous); });
    // Topic 0 has to come first: its click on a disabled button leaves opened at 0, while after 97
    // the old value would still be there.
    for (int topic : {0, 97}) {
        auto dlg = closePrompt(nullptr);
        dlg->SetHelpContext(topic);
        bool enabled = false;
        whenShown<TInfoForm>([&](TInfoForm *form) {
            auto *help = child<QPushButton>(form, "HelpBtn");
            enabled = help->isEnabled();
            QTest::mouseClick(help, Qt::LeftButton);
            form->reject();
        });
        dlg->Execute();
        EXPECT_EQ(enabled, topic != 0);
        EXPECT_EQ(opened, topic);
    }
}

// CreateInfoDialog is given the same store for each name, but the notice decides whether it uses
// it: the spam prompt does, the .eml prompt does not.
TEST(InfoDialog, TheProgramsNoticesComeByNameAndOnlyTheStoredOnesUseTheStorage)
{
    MapStore store;
    const auto spam = CreateInfoDialog(QStringLiteral("SpamPromptDlg"), &store);
    ASSERT_NE(spam, nullptr);
    EXPECT_EQ(spam->AppStorage(), &store);
    EXPECT_EQ(spam->StoragePath(), QStringLiteral("GUI\\SpamPromptDlg"));
    EXPECT_EQ(spam->DialogType(), TZvMsgDlgType::Warning);
    EXPECT_EQ(spam->HelpContext(), 97);
    EXPECT_EQ(spam->Title(), QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(spam->Info(), QStringLiteral("Czy napewno chcesz zapamiętać wiadomość jako spam?"));

    const auto eml = CreateInfoDialog(QStringLiteral("AssociateEmlExtDlg"), &store);
    ASSERT_NE(eml, nullptr);
    EXPECT_EQ(eml->AppStorage(), nullptr);
    EXPECT_EQ(eml->Info(),
              QStringLiteral("Rozszerzenie .eml nie jest skojarzone z programem Zarvo Tessarium. Czy "
                             "chcesz aby pliki .eml były otwierane przez ten program?"));
    // The answer stays inside this dialog, and the store is still empty, since creating and
    // reading the spam dialog wrote nothing either.
    eml->SetShowNextTime(false);
    EXPECT_TRUE(store.values.isEmpty());

    // This notice carries its own wording for the tick box.
    EXPECT_EQ(CreateInfoDialog(QStringLiteral("SavePromptDlg"), &store)->Prompt(),
              QStringLiteral("Nie wyświetlaj tego komunikatu następnym razem"));
    // An unknown name gives null, so callers have to check the result.
    EXPECT_EQ(CreateInfoDialog(QStringLiteral("NoSuchDlg"), &store), nullptr);
}
