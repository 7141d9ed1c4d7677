#pragma once

#include "platform/db/tests/db_fixture.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QMap>
#include <QTest>

#include <set>

namespace zv::test {

class Keys : public zv::ui::KeySet
{
public:
    bool ContainsKey(qint32 key) const override { return keys.count(key) > 0; }
    void AddKey(qint32 key) override { keys.insert(key); }
    void RemoveKey(qint32 key) override { keys.erase(key); }
    void Clear() override { keys.clear(); }
    int Count() const override { return int(keys.size()); }
    std::set<qint32> keys;
};

// Keeps the whole tree as one flat map from full path to value, so a subtree is simply the keys
// that share a prefix.
class Storage : public zv::ui::LayoutStore
{
public:
    QStringList ChildNames(const QString &path) const override
    {
        QStringList out;
        // Returns what follows the prefix, so a caller passes the path with its trailing
        // separator, and deeper levels stay in the name.
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().startsWith(path))
                out << it.key().mid(path.size());
        return out;
    }
    bool ValueStored(const QString &path) const override { return values.contains(path); }
    QString ReadString(const QString &path, const QString &fallback) const override
    {
        return values.value(path, fallback);
    }
    void WriteString(const QString &path, const QString &value) override { values[path] = value; }
    void DeleteSubTree(const QString &path) override
    {
        // keys() returns a separate list, so removing entries does not disturb the loop.
        for (const QString &k : values.keys())
            if (k.startsWith(path))
                values.remove(k);
    }
    QMap<QString, QString> values;
};

// Twelve people in a grid of name, age and the Boolean "active", with a key
// list on person_id; G is the grid class.
template <typename G> class GridFixture : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        QList<std::tuple<QString, int, int>> rows;
        for (int i = 0; i < 12; ++i)
            rows.append({QStringLiteral("osoba %1").arg(i, 2, 10, QLatin1Char('0')), 20 + i, 1});
        // Two-digit padding keeps name order equal to insertion order: "osoba 02" sorts before
        // "osoba 10", which "osoba 2" would not. Ages run from 20 to 31.
        addPeople(rows);
        table = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
        source = std::make_unique<TZvDataSource>(table.get());
        grid.resize(420, 300);
        grid.SetDataSource(source.get());
        grid.SetColumns({QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("active")});
        grid.KeyField = QStringLiteral("person_id");
        grid.KeyList = &keys;
        grid.show();
        QApplication::setActiveWindow(&grid);
        // Focus and mouse input need an exposed window; a failure here leaves SetUp before focus
        // is set.
        ASSERT_TRUE(zv::test::waitForWindowExposed(&grid));
        grid.setFocus();
    }
    void TearDown() override
    {
        // The file is named after the grid class, so a later test of the same class overwrites the
        // picture.
        if (qEnvironmentVariableIsSet("ZV_SHOTS"))
            grid.grab().save(
                QStringLiteral("/tmp/%1.png").arg(QLatin1String(grid.metaObject()->className())));
        grid.hide();
        DbFixture::TearDown();
    }
    void click(int row, int column = 0, Qt::KeyboardModifiers mods = {})
    {
        // visualRect gives viewport coordinates, hence the click goes to the viewport; the row
        // must be scrolled into view.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods,
                          grid.visualRect(grid.Model().index(row, column)).center());
    }
    // person_id of the rows (ids follow insertion, names sort the same way).
    std::set<qint32> rows(std::initializer_list<int> r)
    {
        std::set<qint32> out;
        for (int i : r)
            out.insert(qint32(grid.Model().RowId(i)));
        return out;
    }

    // Members are destroyed in reverse order, so the grid goes before the source and table it
    // reads from.
    std::unique_ptr<TZvTable> table;
    std::unique_ptr<TZvDataSource> source;
    G grid;
    Keys keys;
};

} // namespace zv::test
