/*
 * Collects mail identities and POP3 accounts from registry data into lists that callers read by
 * index. Identities come straight from the user's registry, and each can then look up its store
 * folder by its UserID. Accounts go through TAccountSource, a set of four callbacks, so that
 * loadFrom applies the same rules to the live registry and to exported files. Both loaders note
 * the default entry's position in DefaultIndex while they build the list.
 */
#include "exchange/express_registry.h"

#include "exchange/logging.h"
#include "exchange/registry_export.h"
#include "foundation/system_folders.h"
#include "platform/os/user_registry.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <optional>

namespace reg = zv::os::registry;

// Where the account values are read: this user's registry stand-in, or an
// export copied from the other system.
struct TAccountSource
{
    // loadFrom passes the same key paths whichever source is behind these callbacks, so a new
    // source has to accept paths that start at "Software\".
    std::function<bool(const QString &key)> keyExists;
    std::function<QStringList(const QString &key)> subKeyNames;
    std::function<bool(const QString &key, const QString &name)> hasValue;
    std::function<QVariant(const QString &key, const QString &name)> value;
};

namespace {

const QString kIdentities = QStringLiteral("Identities\\");
const QString kAccountManager = QStringLiteral("Software\\Microsoft\\Internet Account Manager\\");

// A 32-bit number value (booleans: not 0); nullopt when absent or no number.
std::optional<qint64> numberValue(const TAccountSource &source, const QString &key, const QString &name)
{
    if (!source.hasValue(key, name))
        return std::nullopt;
    const QVariant v = source.value(key, name);
    bool ok = false;
    // Base 0 lets the prefix choose the notation: "110" and "0x6e" both give 110, while a leading
    // 0 means octal.
    const qint64 n = v.toString().trimmed().toLongLong(&ok, 0);
    if (!ok) {
        qCWarning(zvLogExchange) << "Accounts: the value" << name << "of" << key << "is no number";
        return std::nullopt;
    }
    return n;
}

} // namespace

void TWinIdentities::Load()
{
    FItems.clear();
    const QString defaultId = reg::readString(kIdentities, QStringLiteral("Default User ID"));
    for (const QString &name : reg::subKeyNames(kIdentities)) {
        const QString key = kIdentities + name;
        if (!reg::keyExists(key))
            continue;
        TWinIdentity identity;
        // The size before the append is the index this identity will get; keys skipped above don't
        // count.
        if (name.compare(defaultId, Qt::CaseInsensitive) == 0) // registry names ignore case
            DefaultIndex = static_cast<int>(FItems.size());
        if (reg::hasValue(key, QStringLiteral("User ID")))
            identity.UserID = reg::readString(key, QStringLiteral("User ID"));
        if (reg::hasValue(key, QStringLiteral("Username")))
            identity.UserName = reg::readString(key, QStringLiteral("Username"));
        FItems << identity;
    }
}

QString TWinIdentity::GetStoreFolder() const
{
    const QString key = kIdentities + UserID + QStringLiteral("\\Software\\Microsoft\\Outlook Express\\");
    const QStringList versions = reg::subKeyNames(key);
    if (versions.isEmpty())
        return {};
    // Only the first version key listed is consulted, even if a later one has a store root.
    const QString versionKey = key + versions.first();
    if (!reg::hasValue(versionKey, QStringLiteral("Store Root")))
        return {};
    return ExpandEnvironmentPath(reg::readString(versionKey, QStringLiteral("Store Root")));
}

void TOutlookAccounts::loadFrom(const TAccountSource &source)
{
    const QString defaultAccount =
        source.value(kAccountManager, QStringLiteral("Default Mail Account")).toString();
    const QString accountsKey = kAccountManager + QStringLiteral("Accounts\\");
    // Leaves before the list is cleared, so a source without this key keeps the accounts loaded
    // earlier.
    if (!source.keyExists(accountsKey))
        return;
    FItems.clear();
    for (const QString &name : source.subKeyNames(accountsKey)) {
        const QString key = accountsKey + name;
        // The value only has to exist; an account whose server name is empty is still listed.
        if (!source.hasValue(key, QStringLiteral("POP3 Server")))
            continue;
        // Counts kept accounts only: if the first key has no POP3 server and the second is the
        // default, DefaultIndex becomes 0.
        if (name.compare(defaultAccount, Qt::CaseInsensitive) == 0)
            DefaultIndex = static_cast<int>(FItems.size());
        TOutlookAccount a;
        // The three helpers leave a field alone when its value is absent, so the defaults in
        // TOutlookAccount hold, such as port 110 for POP3 and 25 for SMTP.
        auto text = [&](const char *value, QString &field) {
            if (source.hasValue(key, QLatin1String(value)))
                field = source.value(key, QLatin1String(value)).toString();
        };
        auto number = [&](const char *value, int &field) {
            if (const auto n = numberValue(source, key, QLatin1String(value)))
                field = static_cast<int>(*n);
        };
        auto flag = [&](const char *value, bool &field) {
            if (const auto n = numberValue(source, key, QLatin1String(value)))
                field = *n != 0;
        };
        text("Account Name", a.AccountName);
        number("Expire Days", a.ExpireDays);
        flag("Leave Mail On Server", a.LeaveMailOnServer);
        number("POP3 Port", a.POP3Port);
        flag("POP3 Secure Connection", a.POP3SecureConnection);
        text("POP3 Server", a.POP3Server);
        flag("POP3 Skip Account", a.POP3SkipAccount);
        number("POP3 Timeout", a.POP3Timeout);
        text("POP3 User Name", a.POP3UserName);
        flag("Remove When Deleted", a.RemoveWhenDeleted);
        flag("Remove When Expired", a.RemoveWhenExpired);
        text("SMTP Display Name", a.SMTPDisplayName);
        text("SMTP Email Address", a.SMTPEmailAddress);
        text("SMTP Organization Name", a.SMTPOrganization);
        number("SMTP Port", a.SMTPPort);
        flag("SMTP Secure Connection", a.SMTPSecureConnection);
        text("SMTP Server", a.SMTPServer);
        number("SMTP Timeout", a.SMTPTimeout);
        text("SMTP User Name", a.SMTPUserName);
        FItems << a;
    }
}

void TOutlookAccounts::Load()
{
    // The lambdas are matched to the fields of TAccountSource by position, so their order must
    // follow the declaration.
    loadFrom({[](const QString &key) { return reg::keyExists(key); },
              [](const QString &key) { return reg::subKeyNames(key); },
              [](const QString &key, const QString &name) { return reg::hasValue(key, name); },
              [](const QString &key, const QString &name) { return reg::readValue(key, name); }});
}

void TOutlookAccounts::LoadFromFolder(const QString &folder)
{
    TRegistryExport exported;
    const QDir dir(folder);
    // All exports are gathered in one object before any account is read, so the default account's
    // name and the accounts themselves may come from different files. Sorting by name makes the
    // reading order repeatable.
    for (const QString &name : dir.entryList({QStringLiteral("*.reg")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        // An export of the account manager is a few kilobytes; anything far
        // larger is not one.
        if (file.size() > 16 * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
            qCWarning(zvLogExchange) << "Accounts: the registry export" << file.fileName() << "is not read";
            continue;
        }
        exported.Read(file.readAll());
    }
    // Capturing the local `exported` by reference works because loadFrom uses the callbacks only
    // during the call and doesn't store them.
    loadFrom({[&](const QString &key) { return exported.KeyExists(key); },
              [&](const QString &key) { return exported.SubKeyNames(key); },
              [&](const QString &key, const QString &name) { return exported.HasValue(key, name); },
              [&](const QString &key, const QString &name) { return exported.Value(key, name); }});
}
