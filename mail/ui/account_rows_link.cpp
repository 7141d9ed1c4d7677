/*
 * Keeps one shared link object, created on the first call.
 */
#include "mail/ui/account_rows_link.h"

TAccountRowsLink &AccountRowsLink()
{
    static TAccountRowsLink link;
    return link;
}
