/*
 * Checks that a section arrangement survives a round trip through the settings file, and what a
 * missing or damaged stored value does to the default one. The fixture binds a list to a storage
 * in a temporary folder, fills it with the default sections and keeps a snapshot of them. The
 * tests then rearrange the list or write raw keys such as Section0, call Load or Save, and compare
 * snapshots, so that order and values are checked together.
 */
#include "shell/section_list.h"

#include "foundation/app_storage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The compared values of a section, copied so that a snapshot stays as it was while the list
// changes.
struct Entry
{
    TZarvoSection type;
    QString caption;
    bool visible;
    int imageIndex;
    bool operator==(const Entry &) const = default;
};

// Lets gtest print the values of an entry when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << int(e.type) << " " << e.caption.toStdString() << " " << e.visible << " " << e.imageIndex;
}

std::vector<Entry> entries(const TSectionList &list)
{
    std::vector<Entry> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TSection &s = *list.GetSection(i);
        out.push_back({s.SectionType, s.Caption, s.Visible, s.ImageIndex});
    }
    return out;
}

// A section list on a real settings file, as the main window sets it up.
class SectionList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        storage.SetFileName(file());
        list.SetAppStorage(&storage);
        list.SetAppStoragePath(QStringLiteral("Sections\\"));
        CreateDefaultSections(list, &owner);
        defaults = entries(list);
    }

    QString file() const { return dir.filePath(QStringLiteral("zarvo_db.xml")); }

    QTemporaryDir dir;
    TZvAppStorage storage;
    QObject owner;
    TSectionList list;
    std::vector<Entry> defaults;
};

} // namespace

TEST_F(SectionList, DefaultArrangementHasTheTenSectionsInOrder)
{
    ASSERT_EQ(list.GetCount(), 10);
    EXPECT_EQ(defaults[0], (Entry{sectSummary, "Podsumowanie", true, 0}));
    EXPECT_EQ(defaults[1], (Entry{sectMail, "Poczta", true, 1}));
    EXPECT_EQ(defaults[9], (Entry{sectSMS, "SMS", true, 9}));

    list.Load();
    EXPECT_EQ(entries(list), defaults) << "nothing stored: the default stays";

    TSection *first = list.GetSection(0);
    CreateDefaultSections(list, &owner);
    EXPECT_EQ(list.GetSection(0), first) << "entries are reused";
    EXPECT_EQ(owner.children().size(), 10);
}

TEST_F(SectionList, SavedArrangementLoadsBackIntoAFreshDefault)
{
    // Each change touches a different stored value: order, visibility, caption and picture.
    list.Exchange(0, 1); // "Poczta" first
    list.GetSection(8)->Visible = false;
    list.GetSection(8)->Caption = QStringLiteral("Sejf domowy");
    list.GetSection(2)->ImageIndex = -1;
    const std::vector<Entry> arranged = entries(list);
    // Save works under the list's own path and has to put back the path it found.
    storage.SetPath(QStringLiteral("GUI\\"));
    list.Save();
    EXPECT_EQ(storage.Path(), QStringLiteral("GUI\\"));
    ASSERT_TRUE(storage.Flush());
    // The default given is the opposite of what was stored, so false can only come from the file's
    // key.
    EXPECT_FALSE(storage.ReadBoolean(QStringLiteral("\\Sections\\Visible8"), true));

    TZvAppStorage reread(file());
    QObject otherOwner;
    TSectionList loaded;
    loaded.SetAppStorage(&reread);
    loaded.SetAppStoragePath(QStringLiteral("Sections\\"));
    CreateDefaultSections(loaded, &otherOwner);
    loaded.Load();
    EXPECT_EQ(entries(loaded), arranged);
    EXPECT_EQ(loaded.GetSection(0)->Caption, QStringLiteral("Poczta"));
    EXPECT_EQ(reread.Path(), QString());
}

TEST_F(SectionList, PositionsWithoutStoredValuesKeepTheirEntry)
{
    // The two sections trade places. Writing only one of them would leave that section in the list
    // twice, which Load rejects.
    storage.WriteInteger(QStringLiteral("Sections\\Section0"), int(sectNotes));
    storage.WriteInteger(QStringLiteral("Sections\\Section7"), int(sectSummary));
    list.Load();
    std::vector<Entry> expected = defaults;
    expected[0] = {sectNotes, QString(), true, -1}; // missing values take their defaults
    expected[7] = {sectSummary, QString(), true, -1};
    EXPECT_EQ(entries(list), expected);
}

TEST_F(SectionList, DamagedStoredArrangementLeavesTheDefault)
{
    // 42 and -1 name no section; mail stored at position 0 collides with the mail that position 1
    // keeps by default.
    const struct
    {
        const char *name;
        int position;
        int ordinal;
    } cases[] = {{"UnknownSection", 3, 42}, {"NegativeSection", 0, -1}, {"SectionTwice", 0, int(sectMail)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the keys of the case before, so that each case has one fault.
        storage.DeleteSubTree(QStringLiteral("Sections"));
        storage.WriteInteger(QStringLiteral("Sections\\Section%1").arg(c.position), c.ordinal);
        // A valid caption beside the bad section shows that nothing of a rejected arrangement is
        // applied.
        storage.WriteString(QStringLiteral("Sections\\Caption%1").arg(c.position), QStringLiteral("x"));
        list.Load();
        EXPECT_EQ(entries(list), defaults);
    }
}
