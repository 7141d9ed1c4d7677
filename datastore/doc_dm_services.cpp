/*
 * Holds the one set of service pointers that data modules share.
 */
#include "datastore/doc_dm_services.h"

#include "datastore/doc_calendar_services.h"
#include "datastore/doc_contacts_services.h"
#include "datastore/doc_mail_services.h"
#include "datastore/doc_sms_services.h"

TDocDMServices DefaultDocDMServices()
{
    // Static, so the returned pointers outlive the call and repeated calls give the same four
    // objects.
    static TDocMailServices mail;
    static TDocCalendarServices calendar;
    static TDocContactsServices contacts;
    static TDocSmsServices sms;
    return {&mail, &calendar, &contacts, &sms};
}

TDocDMServices &InstalledDocDMServices()
{
    static TDocDMServices installed = DefaultDocDMServices();
    return installed;
}
