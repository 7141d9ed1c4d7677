// The address-book view's own waits: a letter of the letter bar and moving
// to the next person with the card filled, measured on the real form.

#include "contacts/doc_address_book.h"
#include "contacts/ui/address_form.h"
#include "datastore/doc_dm.h"
#include "platform/db/query.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/section_host_stub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <functional>

void MeasureAddressView(TDocDM &dm, const std::function<void(const QString &, double)> &report)
{
    zv::test::SectionHostStub host;
    TAddressForm form(dm, host);
    form.resize(1100, 750);
    form.show();
    QApplication::processEvents();
    const auto timed = [](const std::function<void()> &op) {
        QElapsedTimer t;
        t.start();
        op();
        QApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    };

    // Every letter with the filter on, the list painted each time.
    if (!form.LetterFilterOn())
        form.FilterAddress->trigger();
    double worst = 0;
    for (int i = 0; i < TAddressForm::Alphabet.size(); ++i)
        worst = std::max(worst, timed([&] { form.LetterButtons[i]->click(); }));
    report(QStringLiteral("letter"), worst);

    form.FilterAddress->trigger(); // the whole list
    dm.SelAddress.First();
    worst = 0;
    for (int i = 0; i < 20; ++i)
        worst = std::max(worst, timed([&] {
                             dm.SelAddress.Next();
                             if (form.DisplayName->text().isEmpty())
                                 throw EZarvoError(QStringLiteral("the card is empty"));
                         }));
    report(QStringLiteral("person_card"), worst);
}
