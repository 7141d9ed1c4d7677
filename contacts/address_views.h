#pragma once

#include <QString>

// What the address-book data asks of the section views that show it. The
// views install themselves while they exist (TDocAddressBook::AddressView,
// GroupsView) and remove themselves before they go; without a view the data
// does its part alone.
class TAddressViewCallbacks
{
public:
    virtual ~TAddressViewCallbacks() = default;
    // True while the view is still being built (no refreshes then).
    virtual bool Creating() const { return false; }
    // Re-reads the view's state from the datasets (letter bar, status bar).
    virtual void RefreshView() {}
    // The letter filter's switch.
    virtual bool LetterFilterOn() const = 0;
    // The view's letter filter: at least TDocAddressBook::FilterAddressList
    // with the letter when the filter is on.
    virtual void ApplyLetterFilter(const QString &letter) = 0;
    // Mirrors whether an address edit is open.
    virtual void SetEditOpen(bool /*open*/) {}
    // The list is about to move while an edit is open: save the edit.
    virtual void EndAddressEdit() {}
};

class TGroupsViewCallbacks
{
public:
    virtual ~TGroupsViewCallbacks() = default;
    virtual bool Creating() const { return false; }
    virtual void RefreshView() {}
};
