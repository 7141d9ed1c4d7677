/*
 * Fills the calculated fields of a document data module's SMS dataset, through one static service
 * object that lives until the program ends.
 */
#include "sms/sms_services.h"

#include "datastore/doc_dm.h"
#include "datastore/doc_dm_services.h"
#include "sms/sms_message.h"

void TSmsDocServices::CalcFields(TDocDM &dm, const QString &dataSetName)
{
    if (TZvDataSet *sms = dm.DataSetByName(dataSetName))
        zv::sms::CalcFields(*sms);
}

void InstallSmsServices()
{
    static TSmsDocServices services;
    InstalledDocDMServices().Sms = &services;
}
