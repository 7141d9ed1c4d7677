/*
 * Checks that a window list and a form react to their windows without being told. The first two
 * tests add widgets to a TFormList, destroy or close them, and read back which entries remain and
 * in what order. The last shows a TZvForm and reads the border colours its combo boxes received.
 */
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/zv_controls.h"
#include "platform/ui/widgets/zv_form.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An editor window that closes (and goes away) unless told to refuse.
class Editor : public QWidget
{
public:
    explicit Editor(bool refuse = false) : FRefuse(refuse) { setAttribute(Qt::WA_DeleteOnClose); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event makes close() return false and keeps WA_DeleteOnClose from taking
        // effect, so the window survives.
        if (FRefuse)
            event->ignore();
    }

private:
    bool FRefuse;
};

} // namespace

TEST(FormList, DestroyedWindowLeavesTheListByItself)
{
    TFormList list;
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    auto third = std::make_unique<QWidget>();
    EXPECT_EQ(list.Add(first.get()), 0);
    EXPECT_EQ(list.Add(second.get()), 1);
    EXPECT_EQ(list.Add(third.get()), 2);

    // Destroying the widget is the only signal the list gets; the third window then moves from
    // index 2 to 1.
    second.reset();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), first.get());
    EXPECT_EQ(list.Items(1), third.get());

    EXPECT_EQ(list.Remove(third.get()), 1);
    EXPECT_EQ(list.Remove(third.get()), -1);
    third.reset(); // no longer listed: nothing to drop
    EXPECT_EQ(list.Count(), 1);
}

TEST(FormList, CloseAllStopsAtAWindowThatRefusesToClose)
{
    TFormList list;
    QPointer<Editor> closes = new Editor;
    QPointer<Editor> refuses = new Editor(true);
    QPointer<Editor> never = new Editor;
    for (Editor *e : {closes.data(), refuses.data(), never.data()}) {
        list.Add(e);
        e->show();
    }

    EXPECT_FALSE(list.CloseAll());
    // WA_DeleteOnClose deletes through deleteLater, so a null pointer here means the deferred
    // deletion has already run.
    EXPECT_TRUE(closes.isNull());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), refuses.data());
    EXPECT_FALSE(never.isNull());

    // Deleting the refusing window also removes its entry, so the second CloseAll can reach the
    // last one.
    delete refuses.data();
    EXPECT_TRUE(list.CloseAll());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(never.isNull());
}

TEST(ZvForm, ComboBoxesOfTheFormGetABlackBorderBeforeItShows)
{
    TZvForm form;
    auto *layout = new QVBoxLayout(&form);
    auto *panel = new TZvPanel(&form);
    layout->addWidget(panel);
    // A grandchild of the form, so the border has to reach deeper than direct children.
    auto *nested = new TZvComboBox(panel);
    nested->setObjectName(QStringLiteral("cbNested"));
    auto *plain = new QComboBox(&form);
    layout->addWidget(plain);
    auto *styled = new TZvComboBox(&form);
    layout->addWidget(styled);

    EXPECT_FALSE(styled->BorderColor().isValid());
    form.show();
    EXPECT_EQ(nested->BorderColor(), QColor(Qt::black));
    EXPECT_EQ(styled->BorderColor(), QColor(Qt::black));
    const QImage shot = styled->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2), QColor(Qt::black));
}
