#pragma once

// SMS operations of the document data module, provided by the SMS library;
// until it installs an implementation (InstalledDocDMServices), the calls do
// nothing.

#include <QString>

class TDocDM;

class TDocSmsServices
{
public:
    virtual ~TDocSmsServices() = default;

    // OnCalcFields of the `SMS` dataset.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}
};
