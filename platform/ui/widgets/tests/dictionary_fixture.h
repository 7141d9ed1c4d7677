/*
 * Base fixture that creates the two tables in a temporary directory and offers helpers to fill
 * them. SetUp makes the table objects but does not open them, so a test can see whether the code
 * it tests does. A derived fixture calls this SetUp before adding rows.
 */
#pragma once

#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

// A real table file with a dictionary (categories: name, picture, colour) and
// rows that refer to it (tasks), for the dictionary combo boxes.
class DictionaryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.SetDirectory(dir.path());
        TZvTableDef categories;
        categories.Name = QStringLiteral("categories");
        categories.Fields = {TZvFieldDef::AutoInc("category_id"), TZvFieldDef::String("name", 30),
                             TZvFieldDef::Integer("picture"), TZvFieldDef::Integer("color")};
        categories.Indexes = {TZvIndexDef("Category_id", "category_id", ixPrimary)};
        db.CreateTable(categories);
        TZvTableDef tasks;
        tasks.Name = QStringLiteral("tasks");
        tasks.Fields = {TZvFieldDef::AutoInc("task_id"), TZvFieldDef::String("subject", 50),
                        TZvFieldDef::Integer("category_id")};
        tasks.Indexes = {TZvIndexDef("Task_id", "task_id", ixPrimary)};
        db.CreateTable(tasks);
        dictionary = std::make_unique<TZvTable>(&db, QStringLiteral("categories"));
        rows = std::make_unique<TZvTable>(&db, QStringLiteral("tasks"));
    }

    // The key is left out of the insert, so the table numbers the rows itself. An invalid QVariant
    // stores a null, which is how tests make a category without picture or colour.
    void addCategory(const QString &name, const QVariant &picture, const QVariant &color)
    {
        db.Execute(QStringLiteral("INSERT INTO categories (name, picture, color) VALUES (?, ?, ?)"),
                   {name, picture, color});
    }
    // The category is the category_id of a dictionary row.
    void addTask(const QString &subject, const QVariant &category)
    {
        db.Execute(QStringLiteral("INSERT INTO tasks (subject, category_id) VALUES (?, ?)"),
                   {subject, category});
    }

    // The order matters: destruction runs backwards, so the tables go before the database, the
    // database before its session, and the directory last.
    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db{&session, QStringLiteral("DictionaryDB")};
    std::unique_ptr<TZvTable> dictionary;
    std::unique_ptr<TZvTable> rows;
};

} // namespace zv::test
