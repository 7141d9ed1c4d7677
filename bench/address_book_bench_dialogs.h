#pragma once

#include <QString>

#include <functional>

// The address book's dialogs on the bench identity: opening the address
// editor on a person ("open_editor") and the new-address wizard's write of
// a full entry ("wizard_save"). Needs a QApplication; the slowest of several
// runs is reported through `report`.
void MeasureAddressDialogs(const QString &folder, int persons,
                           const std::function<void(const QString &op, double ms)> &report);
