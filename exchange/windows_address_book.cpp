/*
 * Both opening calls throw before FActive could become true, so AddEntry on an unopened book
 * returns silently.
 */
#include "exchange/windows_address_book.h"

#include "exchange/unavailable.h"
#include "foundation/zv_types.h"

void TWab::Open() { throw EZarvoError(UnavailableOnThisSystemText()); }

void TWab::OpenAddressBook() { throw EZarvoError(UnavailableOnThisSystemText()); }

void TWab::AddEntry()
{
    if (FActive)
        throw EZarvoError(UnavailableOnThisSystemText());
}
