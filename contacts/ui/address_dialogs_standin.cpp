// Stand-ins until the address book's dialogs land: nothing is edited.
#include "contacts/ui/address_dialogs.h"

#include "services/sections/section_host.h"

// These answer as a cancelled dialog would, so a caller that put the entry into edit takes its
// cancel path; the wizard leaves `newAddressId` unwritten, so it holds no id after false.
bool ExecuteAddressEditor(TDocDM &, int, QWidget *) { return false; }
bool ExecuteAddressWizard(TDocDM &, QWidget *, qint64 *) { return false; }
bool ExecuteContactEntry(TDocDM &, QChar, bool, QWidget *) { return false; }
bool ExecuteConnectionEdit(TDocDM &, bool, QWidget *) { return false; }
bool ExecuteAdditionEdit(TDocDM &, bool, QWidget *) { return false; }
bool ExecuteAddressCopy(TDocDM &, QWidget *) { return false; }
void ExecuteAddressAction(TDocDM &, TZvDataSet &, TZvSectionHost &host, QWidget *)
{
    // The host gets the bare service name; neither the list nor its current person goes with it.
    host.RequestService(QStringLiteral("AddressAction"));
}
void ShowBusinessCard(TZvSectionHost &host, const QString &vcfFile)
{
    host.RequestService(QStringLiteral("ShowBusinessCard"), {vcfFile});
}
