#pragma once

// Names and small row helpers shared by the address book's source files.

#include "platform/db/dataset.h"

#include <QString>

namespace zv::contacts {

constexpr int kTypeEMail = 3;

inline const QString kAddressId = QStringLiteral("address_id");
inline const QString kSearchName = QStringLiteral("search_name");
inline const QString kDisplayName = QStringLiteral("display_name");
inline const QString kDefaultPhone = QStringLiteral("default_phone_id");
inline const QString kDefaultEMail = QStringLiteral("default_e_mail_id");
inline const QString kContactId = QStringLiteral("contact_id");
inline const QString kGroupId = QStringLiteral("group_id");

// Goes to a row by its id. A dataset's view is built when it opens, so a row
// that another dataset of the module wrote since is found after a refresh.
inline bool gotoId(TZvDataSet &ds, const QString &keyField, int id)
{
    if (!ds.Active())
        return false;
    if (ds.Locate(keyField, id))
        return true;
    ds.Refresh();
    return ds.Locate(keyField, id);
}

inline bool editing(const TZvDataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

inline int intOf(const TZvDataSet &ds, const QString &field)
{
    const TZvField &f = ds.FieldByName(field);
    return f.IsNull() ? 0 : f.AsInteger();
}

} // namespace zv::contacts
