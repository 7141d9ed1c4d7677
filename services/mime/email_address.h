#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TIdEMailAddressList;

// One address of an address header (RFC 5322 mailbox): a display name and a
// bare address. Parsing is tolerant and never fails. CR, LF and NUL never
// reach Name or Address, so no value set here can break a header or an SMTP
// command line.
class TIdEMailAddressItem
{
public:
    explicit TIdEMailAddressItem(TIdEMailAddressList *collection = nullptr) : FCollection(collection) {}

    const QString &Address() const { return FAddress; }
    void SetAddress(const QString &value);
    const QString &Name() const { return FName; }
    void SetName(const QString &value);

    QString Text() const { return GetText(); }
    void SetText(const QString &value);
    QString GetText() const;
    // The address part of the formatted text ("<user@host>", quoted user part).
    QString GetAddressForm() const;

    QString Domain() const;
    void SetDomain(const QString &value);
    QString User() const;
    void SetUser(const QString &value);

    void Assign(const TIdEMailAddressItem &other);
    TIdEMailAddressList *Collection() const { return FCollection; }

private:
    TIdEMailAddressList *FCollection;
    QString FAddress;
    QString FName;
};

// An ordered list of addresses, parsed from and formatted to a comma-separated
// address text.
class TIdEMailAddressList
{
public:
    explicit TIdEMailAddressList(void *owner = nullptr) : FOwner(owner) {}
    TIdEMailAddressList(const TIdEMailAddressList &) = delete;
    TIdEMailAddressList &operator=(const TIdEMailAddressList &) = delete;

    TIdEMailAddressItem *Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TIdEMailAddressItem *GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TIdEMailAddressItem *operator[](int index) const { return GetItem(index); }
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Appends a copy of every item of the other list (nothing when missing).
    void AddItems(const TIdEMailAddressList *other);
    void Assign(const TIdEMailAddressList &other);

    QString GetAddressText() const;
    void SetAddressText(const QString &value);
    QString EMailAddresses() const { return GetAddressText(); }
    void *Owner() const { return FOwner; }

private:
    void *FOwner;
    std::vector<std::unique_ptr<TIdEMailAddressItem>> FItems;
};
