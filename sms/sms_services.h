#pragma once

#include "datastore/doc_sms_services.h"

// The SMS library's side of the document data module.
class TSmsDocServices : public TDocSmsServices
{
public:
    void CalcFields(TDocDM &dm, const QString &dataSetName) override;
};

// Makes the SMS services the ones every data module made from now on takes;
// the program calls it once at start-up.
void InstallSmsServices();
