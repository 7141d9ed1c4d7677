#include "datastore/doc_dm_services.h"

#include "datastore/doc_calendar_services.h"
#include "datastore/doc_contacts_services.h"
#include "datastore/doc_mail_services.h"

TDocDMServices DefaultDocDMServices()
{
    static TDocMailServices mail;
    static TDocCalendarServices calendar;
    static TDocContactsServices contacts;
    return {&mail, &calendar, &contacts};
}

TDocDMServices &InstalledDocDMServices()
{
    static TDocDMServices installed = DefaultDocDMServices();
    return installed;
}
