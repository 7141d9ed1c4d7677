#pragma once

// The address book's dialogs on a real identity: the data module of
// contacts/tests with its address section open, and helpers to run a modal
// dialog and to read rows back.

#include "contacts/tests/address_book_fixture.h"
#include "platform/db/query.h"
#include "testsupport/modal_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QtTest/QTest>

namespace zv::test {

class ContactsUiTest : public AddressBookTest
{
protected:
    void SetUp() override
    {
        AddressBookTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openAddressSection());
    }

    // Rows of a statement's columns joined by '|'.
    QStringList rows(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // A contact row of a person; the id.
    int addContact(int addressId, const char *kind, int type, const QString &number)
    {
        return int(insert(QStringLiteral("INSERT INTO contacts(address_id, kind, contact_type_id, number) "
                                         "VALUES(?, ?, ?, ?)"),
                          {addressId, QString::fromLatin1(kind), type, number}));
    }
    int addGroup(const QString &name)
    {
        const int id = int(insert(QStringLiteral("INSERT INTO groups(group_name) VALUES(?)"), {name}));
        if (dm->Groups.Active())
            dm->Groups.Refresh();
        return id;
    }
    // Types text as keystrokes; letters outside ASCII go as their text.
    static void type(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(w, char(c.unicode()));
            } else {
                QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }
    // Moves the focus on, so that the control left runs its exit handling.
    static void leave(QWidget *from, QWidget *to)
    {
        QApplication::setActiveWindow(from->window());
        from->setFocus();
        to->setFocus();
    }
    // Runs `act` on the modal dialog T and closes it afterwards if the act
    // left it open (a failed expectation must not hang the test).
    template <typename T> static void onModal(std::function<void(T &)> act)
    {
        zv::test::whenModal<T>([act = std::move(act)](T &d) {
            QApplication::setActiveWindow(&d);
            act(d);
            if (d.isVisible())
                d.QDialog::done(QDialog::Rejected);
        });
    }
    QStringList questions() const
    {
        QStringList out;
        for (const auto &r : ui->records())
            if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
                out << r.text;
        return out;
    }
    // A statement the database refuses while it is in place.
    void refuse(const QString &table, const QString &op = QStringLiteral("INSERT"))
    {
        dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN "
                                         "SELECT RAISE(ABORT, 'odmowa zapisu'); END")
                              .arg(table, op));
    }
};

} // namespace zv::test
