#pragma once

// The services the libraries above the data store provide to the document
// data module. The program installs them once at start-up, before the data
// module is made; every data module takes the installed ones when it is
// constructed. Until something is installed they are do-nothing defaults,
// so tools and tests run the data module on its own.

class TDocMailServices;
class TDocCalendarServices;
class TDocContactsServices;
class TDocSmsServices;

struct TDocDMServices
{
    TDocMailServices *Mail = nullptr;
    TDocCalendarServices *Calendar = nullptr;
    TDocContactsServices *Contacts = nullptr;
    TDocSmsServices *Sms = nullptr;
};

// Never null members: the defaults when nothing else was installed.
TDocDMServices &InstalledDocDMServices();
// The do-nothing defaults, to put them back.
TDocDMServices DefaultDocDMServices();
