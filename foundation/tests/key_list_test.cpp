/*
 * Checks TKeyList, an ordered list of integer keys that allows duplicates and is also a QObject.
 * The tests cover the empty list, removal when a key occurs twice, bulk toggling and copying, and
 * deletion by a parent object.
 */
#include "foundation/key_list.h"

#include "foundation/zv_types.h"

#include <QPointer>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(KeyList, NewListIsEmpty)
{
    TKeyList list;
    EXPECT_EQ(list.Count(), 0);
    // Zero is an ordinary key, so an empty list must not claim to hold it.
    EXPECT_FALSE(list.ContainsKey(0));
    EXPECT_FALSE(list.ContainsKey(5));
    EXPECT_EQ(list.property("Count").toInt(), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(KeyList, DuplicatesAndFirstOccurrenceRemoval)
{
    TKeyList list;
    EXPECT_EQ(list.AddKey(5), 0);
    EXPECT_EQ(list.AddKey(0), 1);
    EXPECT_EQ(list.AddKey(5), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.ContainsKey(0));
    // Only the first match goes: 5, 0, 5 becomes 0, 5 and the later keys move down by one.
    // Removing 42, which is absent, does nothing.
    list.RemoveKey(5);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.ContainsKey(5));
    EXPECT_EQ(list.GetKey(0), 0);
    EXPECT_EQ(list.GetKey(1), 5);
    list.RemoveKey(42);
    EXPECT_EQ(list.Count(), 2);
    list.RemoveKey(5);
    EXPECT_FALSE(list.ContainsKey(5));
    // One key is left, so index 1 is just past the end and throws, as does a negative index.
    EXPECT_THROW(list.GetKey(1), EZarvoError);
    EXPECT_THROW(list.GetKey(-1), EZarvoError);
}

TEST(KeyList, ToggleAndSelectAllIdioms)
{
    TKeyList list;
    // The ContainsKey test is needed because AddKey would accept a key twice. Toggling the 2500
    // odd numbers then removes them and leaves the even ones, starting with 2.
    for (int id = 1; id <= 5000; ++id)
        if (!list.ContainsKey(id))
            list.AddKey(id);
    for (int id = 1; id <= 5000; id += 2) {
        if (list.ContainsKey(id))
            list.RemoveKey(id);
        else
            list.AddKey(id);
    }
    EXPECT_EQ(list.Count(), 2500);
    EXPECT_FALSE(list.ContainsKey(1));
    EXPECT_TRUE(list.ContainsKey(2));
    TKeyList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 2500);
    EXPECT_EQ(copy.GetKey(0), 2);
}

TEST(KeyList, FreedWithItsOwner)
{
    QPointer<TKeyList> list;
    {
        QObject owner;
        list = new TKeyList(&owner);
        list->AddKey(1);
    }
    // Nothing here deletes the list: the QObject parent does so on leaving the block, and QPointer
    // then turns null by itself.
    EXPECT_TRUE(list.isNull());
}

} // namespace
