#include "datastore/doc_dm.h"

#include "datastore/doc_calendar_services.h"
#include "datastore/doc_contacts_services.h"
#include "datastore/doc_mail_services.h"
#include "datastore/doc_sms_services.h"
#include "datastore/identity_database.h"
#include "datastore/logging.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/ui/user_interface.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

TDocDM *gDocDM = nullptr;

constexpr int kMailOwner = 0;
constexpr int kCalendarOwner = 1;
constexpr int kContactsOwner = 2;
constexpr int kSmsOwner = 3;

const QString kDocDB = QStringLiteral("DocDB");
const QString kSession = QStringLiteral("Session");

} // namespace

TDocDM *DocDM() { return gDocDM; }

TDocDM::TDocDM()
{
    ApplySessionSettings(Session, false, false);
    Session.OnPassword = [this](TZvSession &s, bool &retry) { SessionPassword(s, retry); };
    FOwnSettings = std::make_unique<TZvSettings>();
    Settings = FOwnSettings.get();
    RefreshTimer.setSingleShot(false);
    RefreshTimer.setInterval(1000);
    QObject::connect(&RefreshTimer, &QTimer::timeout, &RefreshTimer, [this] {
        RefreshTimer.stop();
        if (MailServices)
            MailServices->RefreshTimerTimer(*this);
    });
    createDataSets();
    defineFields();
    defineGroups();
    if (CalendarServices)
        CalendarServices->AttachDataSets(*this);
    if (MailServices)
        MailServices->Attach(*this);
    gDocDM = this;
    if (ContactsServices)
        ContactsServices->DataModuleCreated(*this);
}

TDocDM::~TDocDM()
{
    try {
        // Going away: a refused close changes nothing any more.
        if (FIdentityOpen)
            (void)CloseDatabase(false);
    } catch (...) {
        qCWarning(zvLogDatastore) << "closing the identity at the end failed:" << zv::currentExceptionText();
    }
    for (const QString &f : std::as_const(FTempFiles))
        QFile::remove(f);
    // Groups and datasets go before the database and the session.
    for (int i = 0; i <= 8; ++i)
        SectionGroup(i)->Close();
    Doc.Close();
    for (TZvDataSet *ds : FAll)
        ds->Close();
    DocDB.Close();
    Session.Close();
    if (ContactsServices)
        ContactsServices->DataModuleDestroyed(*this);
    if (gDocDM == this)
        gDocDM = nullptr;
}

TZvSettings &TDocDM::settings() const { return *Settings; }

void TDocDM::name(TZvDataSet &ds, const char *n)
{
    ds.Name = QLatin1String(n);
    ds.DatabaseName = kDocDB;
    ds.SessionName = kSession;
    FAll.push_back(&ds);
    FSources[ds.Name.toLower()] = std::make_unique<TZvDataSource>(&ds);
}

void TDocDM::addDoc(TZvDataSet &ds, const char *n, bool autoOpen, bool prepare)
{
    name(ds, n);
    Doc.DataSets.Add(&ds, autoOpen, prepare);
}

TZvDataSource *TDocDM::DataSource(const QString &n)
{
    QString key = n.toLower();
    if (key.startsWith(QLatin1String("ds")) && !FSources.count(key))
        key = key.mid(2);
    auto it = FSources.find(key);
    return it == FSources.end() ? nullptr : it->second.get();
}

TZvDataSet *TDocDM::DataSetByName(const QString &n) const
{
    for (TZvDataSet *ds : FAll)
        if (ds->Name.compare(n, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

namespace {

void table(TZvTable &t, const char *tableName, const char *index = "")
{
    t.TableName = QLatin1String(tableName);
    if (*index)
        t.SetIndexName(QLatin1String(index));
}

// The queries in SQLite's dialect: CAST(x AS DATE) is date(x), EXTRACT(MONTH
// FROM x) the month number of the ISO text, booleans 0/1.
QString monthOf(const char *field)
{
    return QStringLiteral("CAST(strftime('%m', %1) AS INTEGER)").arg(QLatin1String(field));
}
QString dayOf(const char *field)
{
    return QStringLiteral("CAST(strftime('%d', %1) AS INTEGER)").arg(QLatin1String(field));
}

void query(TZvQuery &q, const QStringList &lines, bool live)
{
    q.SetSQL(lines);
    q.RequestLive = live;
    q.ReadOnly = !live;
}

void paramType(TZvQuery &q, const char *n, TZvFieldKind kind)
{
    q.ParamByName(QLatin1String(n)).DataType = kind;
}

QString contactsUnion(const QString &typeCondition, const QString &orderBy, const QString &sep)
{
    QStringList parts;
    const char *kinds[] = {"P", "H", "W"};
    for (int i = 0; i < 3; ++i)
        parts << QStringLiteral(
                     "SELECT CONTACT_ID%1KIND%1CONTACT_TYPE_ID,\nNUMBER%1DESCRIPTION,\n"
                     "CAST(%2 AS INTEGER) AS PRIORITY\nFROM CONTACTS\nWHERE ADDRESS_ID=:ADDRESS_ID\n"
                     "AND KIND='%3'\nAND %4")
                     .arg(sep)
                     .arg(i + 1)
                     .arg(QLatin1String(kinds[i]), typeCondition);
    return parts.join(QStringLiteral("\nUNION\n")) + QStringLiteral("\nORDER BY ") + orderBy;
}

} // namespace

namespace {

struct TParamKind
{
    const char *Name;
    TZvFieldKind Kind;
};

// One dataset of the module: its name, the member it is, whether it belongs
// to Doc (and how Doc opens it), and what it reads.
struct TDataSetEntry
{
    const char *Name = "";
    TZvTable TDocDM::*Table = nullptr;
    TZvQuery TDocDM::*Query = nullptr;
    bool InDoc = false;
    bool AutoOpen = false;
    bool Prepare = false;
    // A table's table, current index and fixed filter.
    const char *TableName = "";
    const char *Index = "";
    const char *Filter = "";
    // A query's text, whether it is live, and its typed parameters.
    QStringList Sql;
    bool Live = false;
    QList<TParamKind> Params;

    TDataSetEntry doc(bool autoOpen, bool prepare) &&
    {
        InDoc = true;
        AutoOpen = autoOpen;
        Prepare = prepare;
        return std::move(*this);
    }
    TDataSetEntry filtered(const char *filter) &&
    {
        Filter = filter;
        return std::move(*this);
    }
};

TDataSetEntry tableEntry(const char *name, TZvTable TDocDM::*t, const char *tableName, const char *index = "")
{
    TDataSetEntry e;
    e.Name = name;
    e.Table = t;
    e.TableName = tableName;
    e.Index = index;
    return e;
}

TDataSetEntry queryEntry(const char *name, TZvQuery TDocDM::*q, QStringList sql, bool live,
                         QList<TParamKind> params = {})
{
    TDataSetEntry e;
    e.Name = name;
    e.Query = q;
    e.Sql = std::move(sql);
    e.Live = live;
    e.Params = std::move(params);
    return e;
}

QStringList contactQuery(const char *kind)
{
    return {"SELECT * FROM CONTACTS", "WHERE ADDRESS_ID=:ADDRESS_ID",
            QStringLiteral("AND KIND='%1'").arg(kind), "ORDER BY CONTACT_TYPE_ID"};
}

// Doc's datasets in its order, then those outside Doc.
const std::vector<TDataSetEntry> &dataSetEntries()
{
    using D = TDocDM;
    constexpr TZvFieldKind kDate = TZvFieldKind::Date;
    constexpr TZvFieldKind kSmallInt = TZvFieldKind::SmallInt;
    constexpr TZvFieldKind kInteger = TZvFieldKind::Integer;
    static const std::vector<TDataSetEntry> entries = [] {
        std::vector<TDataSetEntry> v;
        v.push_back(tableEntry("RepeatEntry", &D::RepeatEntry, "repeat_entry").doc(true, false));
        v.push_back(tableEntry("CalCategories", &D::CalCategories, "cal_categories").doc(true, false));
        v.push_back(tableEntry("ContactTypes", &D::ContactTypes, "contact_types").doc(true, false));
        v.push_back(tableEntry("AnniversTypes", &D::AnniversTypes, "annivers_types").doc(true, false));
        v.push_back(tableEntry("ConnectTypes", &D::ConnectTypes, "connect_types").doc(true, false));
        v.push_back(tableEntry("AllContacts", &D::AllContacts, "contacts").doc(true, false));
        v.push_back(
            tableEntry("AddressList", &D::AddressList, "address_book", "DisplayNameIndex").doc(true, false));
        v.push_back(
            tableEntry("MailFilters", &D::MailFilters, "mail_filters", "OrderIndex").doc(true, false));
        v.push_back(tableEntry("Accounts", &D::Accounts, "accounts", "AccountNameIndex").doc(true, false));
        v.push_back(tableEntry("MailSynchronize", &D::MailSynchronize, "mail_synchronize").doc(true, false));
        v.push_back(tableEntry("MailFolders", &D::MailFolders, "mail_folders").doc(true, false));
        v.push_back(
            tableEntry("MailMessages", &D::MailMessages, "mail_messages", "Folder_id").doc(false, false));
        v.push_back(tableEntry("Attachments", &D::Attachments, "message_parts", "Mail_msg_id")
                        .doc(false, false)
                        .filtered("kind='A'"));
        v.push_back(tableEntry("RelatedParts", &D::RelatedParts, "message_parts", "Mail_msg_id")
                        .doc(false, false)
                        .filtered("kind='R'"));

        v.push_back(queryEntry("DayTasks", &D::DayTasks,
                               {"SELECT * FROM TASKS", "WHERE",
                                "((BEGIN_DATE IS NULL OR (date(BEGIN_DATE)<=:END_DATE AND "
                                "date(END_DATE)>=:BEGIN_DATE))",
                                "AND COMPLETED_ON IS NULL)", "OR (date(COMPLETED_ON)=:BEGIN_DATE)",
                                "ORDER BY COMPLETED_ON, PRIORITY, END_DATE, SUBJECT"},
                               true, {{"END_DATE", kDate}, {"BEGIN_DATE", kDate}})
                        .doc(false, true));
        v.push_back(queryEntry("DayAppointm", &D::DayAppointm,
                               {"SELECT * FROM APPOINTMENTS", "WHERE date(APPOINTM_DATE)=:CURR_DATE",
                                "ORDER BY APPOINTM_DATE"},
                               true, {{"CURR_DATE", kDate}})
                        .doc(false, true));
        v.push_back(queryEntry("DayAnnivers", &D::DayAnnivers,
                               {"SELECT * FROM ANNIVERSARIES",
                                QStringLiteral("WHERE (%1=:MONTH)").arg(monthOf("ANNIVERS_DATE")),
                                QStringLiteral("AND (%1=:DAY)").arg(dayOf("ANNIVERS_DATE"))},
                               true, {{"MONTH", kSmallInt}, {"DAY", kSmallInt}})
                        .doc(false, true));
        v.push_back(queryEntry("SelTasks", &D::SelTasks, {"SELECT * FROM TASKS"}, true).doc(false, true));
        v.push_back(tableEntry("Tasks", &D::Tasks, "tasks").doc(true, false));
        v.push_back(tableEntry("Workgroups", &D::Workgroups, "workgroups", "Task_id").doc(true, false));
        v.push_back(tableEntry("Appointm", &D::Appointm, "appointments").doc(true, false));
        v.push_back(
            tableEntry("Invitations", &D::Invitations, "invitations", "Appointm_id").doc(true, false));
        v.push_back(queryEntry("SelAnnivers", &D::SelAnnivers,
                               {"SELECT ANNIVERS_ID, ADDRESS_ID, ANNIVERS_TYPE_ID,",
                                "ANNIVERS_DATE, COUNT_ANNIVERS, DESCRIPTION,",
                                QStringLiteral("%1 AS ANNIVERS_MONTH,").arg(monthOf("ANNIVERS_DATE")),
                                QStringLiteral("%1 AS ANNIVERS_DAY").arg(dayOf("ANNIVERS_DATE")),
                                "FROM ANNIVERSARIES",
                                QStringLiteral("WHERE %1=:MONTH OR 0=:MONTH").arg(monthOf("ANNIVERS_DATE")),
                                "ORDER BY 7,8"},
                               true, {{"MONTH", kSmallInt}})
                        .doc(false, true));
        v.push_back(tableEntry("Annivers", &D::Annivers, "anniversaries").doc(true, false));

        v.push_back(tableEntry("AddressBook", &D::AddressBook, "address_book").doc(true, false));
        v.push_back(queryEntry("SelAddress", &D::SelAddress,
                               {"SELECT * FROM ADDRESS_BOOK", "WHERE SEARCH_NAME LIKE :SEARCH_NAME",
                                "ORDER BY SEARCH_NAME"},
                               false, {{"SEARCH_NAME", TZvFieldKind::String}})
                        .doc(false, true));
        v.push_back(queryEntry("PrivContacts", &D::PrivContacts, contactQuery("P"), true).doc(false, true));
        v.push_back(queryEntry("HomeContacts", &D::HomeContacts, contactQuery("H"), true).doc(false, true));
        v.push_back(queryEntry("WorkContacts", &D::WorkContacts, contactQuery("W"), true).doc(false, true));
        v.push_back(tableEntry("AddressAnnivers", &D::AddressAnnivers, "anniversaries", "Address_id")
                        .doc(true, false));
        v.push_back(
            tableEntry("Connections", &D::Connections, "connections", "Address1_id").doc(true, false));
        v.push_back(queryEntry("Additions", &D::Additions,
                               {"SELECT * FROM ADDITIONS", "WHERE ADDRESS_ID=:ADDRESS_ID"}, true)
                        .doc(false, true));
        // Joins name their columns so each appears once; the task's or
        // appointment's own columns come first, as the views read them.
        v.push_back(
            queryEntry("AddressTasks", &D::AddressTasks,
                       {"SELECT t.*, w.workgroup_id, w.address_id FROM tasks t, workgroups w",
                        "WHERE t.task_id=w.task_id AND w.address_id=:address_id", "ORDER BY end_date DESC"},
                       false)
                .doc(false, true));
        v.push_back(queryEntry("AddressAppointm", &D::AddressAppointm,
                               {"SELECT a.*, i.invitation_id, i.address_id, i.required, i.status FROM "
                                "appointments a, invitations i",
                                "WHERE a.appointm_id=i.appointm_id AND i.address_id=:address_id",
                                "ORDER BY appointm_date DESC"},
                               false)
                        .doc(false, true));
        v.push_back(tableEntry("Groups", &D::Groups, "groups", "GroupNameIndex").doc(true, false));
        v.push_back(
            queryEntry("GroupAddresses", &D::GroupAddresses,
                       {"SELECT G.GROUP_ID, A.ADDRESS_ID,", "A.SEARCH_NAME, A.DISPLAY_NAME, A.FIRM,",
                        "A.DEFAULT_PHONE_ID, A.DEFAULT_E_MAIL_ID", "FROM GROUP_ADDRESSES G, ADDRESS_BOOK A",
                        "WHERE G.GROUP_ID=:GROUP_ID", "AND G.ADDRESS_ID=A.ADDRESS_ID", "ORDER BY 3"},
                       true)
                .doc(false, true));
        v.push_back(tableEntry("Notes", &D::Notes, "notes", "NoteDateIndex").doc(true, false));
        v.push_back(queryEntry("SelNotes", &D::SelNotes, {"SELECT * FROM NOTES"}, true).doc(false, false));
        v.push_back(tableEntry("Safe", &D::Safe, "safe", "TitleIndex").doc(false, false));
        v.push_back(tableEntry("SMS", &D::SMS, "sms", "SentDateDescIndex").doc(false, false));
        v.push_back(
            queryEntry("MailFolderCount", &D::MailFolderCount,
                       {"SELECT m.folder_id, COUNT(m.mail_msg_id) AS unread_count", "FROM mail_messages m",
                        "WHERE m.\"read\"=0", "GROUP BY folder_id", "ORDER BY folder_id"},
                       false)
                .doc(false, true));
        v.push_back(
            queryEntry("MailFolderSize", &D::MailFolderSize,
                       {"SELECT SUM(M.\"SIZE\") FROM MAIL_MESSAGES M", "WHERE M.FOLDER_ID=:FOLDER_ID"}, false,
                       {{"FOLDER_ID", kInteger}})
                .doc(false, true));
        v.push_back(queryEntry("MonthTasks", &D::MonthTasks,
                               {"SELECT BEGIN_DATE, END_DATE FROM TASKS", "WHERE date(BEGIN_DATE)<=:END_DATE",
                                "AND date(END_DATE)>=:BEGIN_DATE",
                                "AND (COMPLETED_ON IS NULL OR date(COMPLETED_ON)=:BEGIN_DATE)"},
                               false, {{"END_DATE", kDate}, {"BEGIN_DATE", kDate}})
                        .doc(false, true));
        v.push_back(queryEntry("MonthAppointm", &D::MonthAppointm,
                               {"SELECT APPOINTM_DATE FROM APPOINTMENTS",
                                QStringLiteral("WHERE %1=:MONTH").arg(monthOf("APPOINTM_DATE"))},
                               false, {{"MONTH", kSmallInt}})
                        .doc(false, true));
        v.push_back(queryEntry("MonthAnnivers", &D::MonthAnnivers,
                               {"SELECT ANNIVERS_DATE FROM ANNIVERSARIES",
                                QStringLiteral("WHERE %1=:MONTH").arg(monthOf("ANNIVERS_DATE"))},
                               false, {{"MONTH", kSmallInt}})
                        .doc(false, true));
        v.push_back(tableEntry("SpamBody", &D::SpamBody, "spam_body", "WordIndex").doc(false, false));
        v.push_back(
            tableEntry("SpamSubject", &D::SpamSubject, "spam_subject", "WordIndex").doc(false, false));
        v.push_back(tableEntry("WhiteList", &D::WhiteList, "white_list", "EMailIndex").doc(false, false));
        v.push_back(tableEntry("BlackList", &D::BlackList, "black_list", "EMailIndex").doc(false, false));
        v.push_back(tableEntry("SafeCategories", &D::SafeCategories, "safe_categories").doc(true, false));
        v.push_back(tableEntry("Signatures", &D::Signatures, "signatures").doc(false, false));

        // Outside Doc.
        v.push_back(tableEntry("SpamLog", &D::SpamLog, "spam_log", "LogDateIndex"));
        v.push_back(tableEntry("AddressMail", &D::AddressMail, "mail_messages"));
        v.push_back(
            queryEntry("Phones", &D::Phones,
                       {contactsUnion(QStringLiteral("CONTACT_TYPE_ID IN (1,5)"),
                                      QStringLiteral("PRIORITY,CONTACT_TYPE_ID"), QStringLiteral(","))},
                       false, {{"ADDRESS_ID", kInteger}}));
        v.push_back(queryEntry("CellPhones", &D::CellPhones,
                               {contactsUnion(QStringLiteral("CONTACT_TYPE_ID=1"), QStringLiteral("PRIORITY"),
                                              QStringLiteral(","))},
                               false, {{"ADDRESS_ID", kInteger}}));
        v.push_back(
            queryEntry("EMails", &D::EMails,
                       {contactsUnion(QStringLiteral("CONTACT_TYPE_ID=3"),
                                      QStringLiteral("PRIORITY,CONTACT_TYPE_ID"), QStringLiteral(", "))},
                       false, {{"ADDRESS_ID", kInteger}}));
        return v;
    }();
    return entries;
}

} // namespace

void TDocDM::createDataSets()
{
    for (const TDataSetEntry &e : dataSetEntries()) {
        TZvDataSet &ds = e.Table ? static_cast<TZvDataSet &>(this->*e.Table) : this->*e.Query;
        if (e.InDoc)
            addDoc(ds, e.Name, e.AutoOpen, e.Prepare);
        else
            name(ds, e.Name);
        if (e.Table) {
            table(this->*e.Table, e.TableName, e.Index);
            if (*e.Filter) {
                (this->*e.Table).SetFilter(QLatin1String(e.Filter));
                (this->*e.Table).SetFiltered(true);
            }
        } else {
            TZvQuery &q = this->*e.Query;
            query(q, e.Sql, e.Live);
            for (const TParamKind &p : e.Params)
                paramType(q, p.Name, p.Kind);
        }
    }

    Query.Name = QStringLiteral("Query");
    Query.DatabaseName = kDocDB;
    Query.SessionName = kSession;
    for (TZvTable *t : {&Table1, &Table2}) {
        t->DatabaseName = kDocDB;
        t->SessionName = kSession;
    }

    // Memory tables of the session.
    Results.Name = QStringLiteral("Results");
    Results.SessionName = kSession;
    Results.TableName = QStringLiteral("results");
    Results.TableDef.Fields = {TZvFieldDef::Integer(QStringLiteral("Result_id")),
                               TZvFieldDef::String(QStringLiteral("Description"), 256),
                               TZvFieldDef::Integer(QStringLiteral("Result_type"))};
    UnreadFolders.Name = QStringLiteral("UnreadFolders");
    UnreadFolders.SessionName = kSession;
    UnreadFolders.TableName = QStringLiteral("unread_folders");
    UnreadFolders.Exclusive = true;
    UnreadFolders.TableDef.Fields = {TZvFieldDef::Integer(QStringLiteral("folder_id")),
                                     TZvFieldDef::Integer(QStringLiteral("parent_id")),
                                     TZvFieldDef::Integer(QStringLiteral("unread_count"))};
    UnreadFolders.TableDef.Indexes = {
        TZvIndexDef(QStringLiteral("FolderIdIndex"), QStringLiteral("folder_id"))};

    // Master-detail links fixed in the module.
    Attachments.SetMasterSource(DataSource(QStringLiteral("dsMailMessages")));
    Attachments.SetMasterFields(QStringLiteral("mail_msg_id"));
    RelatedParts.SetMasterSource(DataSource(QStringLiteral("dsMailMessages")));
    RelatedParts.SetMasterFields(QStringLiteral("mail_msg_id"));
    Workgroups.SetMasterSource(DataSource(QStringLiteral("dsTasks")));
    Workgroups.SetMasterFields(QStringLiteral("task_id"));
    Invitations.SetMasterSource(DataSource(QStringLiteral("dsAppointm")));
    Invitations.SetMasterFields(QStringLiteral("appointm_id"));
    AddressAnnivers.SetMasterSource(DataSource(QStringLiteral("dsSelAddress")));
    AddressAnnivers.SetMasterFields(QStringLiteral("address_id"));
    Connections.SetMasterSource(DataSource(QStringLiteral("dsSelAddress")));
    Connections.SetMasterFields(QStringLiteral("address_id"));
    for (TZvQuery *q :
         {&PrivContacts, &HomeContacts, &WorkContacts, &Additions, &AddressTasks, &AddressAppointm})
        q->SetDataSource(DataSource(QStringLiteral("dsSelAddress")));
    GroupAddresses.SetDataSource(DataSource(QStringLiteral("dsGroups")));
}

void TDocDM::stampOnPost(TZvDataSet &ds)
{
    ds.BeforePost = [](TZvDataSet &d) {
        const QDateTime now = zv::now();
        if (d.State() == dsInsert)
            d.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
        d.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    };
}

void TDocDM::memoAsOneLine(TZvDataSet &ds, const QStringList &fields)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString &f : fields)
        ds.DeclareField(f).OnGetText = [](TZvField &field, QString &text, bool) {
            text = field.AsString().split(lineBreak).join(QLatin1Char(' '));
        };
}

void TDocDM::calcVia(TZvDataSet &ds, int owner)
{
    ds.OnCalcFields = [this, owner](TZvDataSet &d) {
        if (owner == kMailOwner && MailServices)
            MailServices->CalcFields(*this, d.Name);
        else if (owner == kCalendarOwner && CalendarServices)
            CalendarServices->CalcFields(*this, d.Name);
        else if (owner == kContactsOwner && ContactsServices)
            ContactsServices->CalcFields(*this, d.Name);
        else if (owner == kSmsOwner && SmsServices)
            SmsServices->CalcFields(*this, d.Name);
    };
}

void TDocDM::defineFields()
{
    using K = TZvFieldKind;
    auto calc = [](TZvDataSet &ds, const char *n, K kind, int size = 0) {
        ds.AddCalculatedField(QLatin1String(n), kind, size);
    };
    auto lookup = [](TZvDataSet &ds, const char *n, K kind, int size, TZvDataSet &from, const char *key,
                     const char *result, const char *keyFields) {
        ds.AddLookupField(QLatin1String(n), kind, size, &from, QLatin1String(key), QLatin1String(result),
                          QLatin1String(keyFields));
    };

    calc(AddressList, "Home_address", K::String, 200);
    calc(AddressList, "Work_address", K::String, 200);
    calc(MailFolders, "Folder_text", K::String, 100);
    calc(MailFolders, "unread_count", K::Integer);
    calc(MailFolders, "total_count", K::Integer);
    calc(MailMessages, "icon_index", K::Integer);
    lookup(MailMessages, "account_name", K::String, 50, Accounts, "Account_id", "Account_name", "Account_id");
    calc(DayTasks, "completed", K::Boolean);
    calc(DayTasks, "duration", K::String, 41);
    lookup(DayTasks, "icon_index", K::Integer, 0, CalCategories, "cal_category_id", "picture_id",
           "cal_category_id");
    lookup(DayAppointm, "icon_index", K::Integer, 0, CalCategories, "cal_category_id", "picture_id",
           "Cal_category_id");
    calc(DayAnnivers, "checked", K::Boolean);
    lookup(DayAnnivers, "display_name", K::String, 100, AddressList, "Address_id", "Display_name",
           "Address_id");
    lookup(DayAnnivers, "annivers_type", K::String, 25, AnniversTypes, "Annivers_type_id", "Annivers_type",
           "Annivers_type_id");
    calc(DayAnnivers, "annivers", K::SmallInt);
    lookup(DayAnnivers, "icon_index", K::Integer, 0, AnniversTypes, "Annivers_type_id", "Picture_id",
           "annivers_type_id");
    calc(SelTasks, "completed", K::Boolean);
    calc(SelTasks, "duration", K::String, 41);
    lookup(SelTasks, "icon_index", K::Integer, 0, CalCategories, "cal_category_id", "picture_id",
           "Cal_category_id");
    lookup(Tasks, "cal_category", K::String, 25, CalCategories, "cal_category_id", "cal_category",
           "cal_category_id");
    for (TZvDataSet *ds : {static_cast<TZvDataSet *>(&Workgroups), static_cast<TZvDataSet *>(&Invitations)}) {
        lookup(*ds, "Search_name", K::String, 100, AddressList, "Address_id", "Search_name", "Address_id");
        lookup(*ds, "Display_name", K::String, 100, AddressList, "Address_id", "Display_name", "Address_id");
        lookup(*ds, "Default_phone_id", K::Integer, 0, AddressList, "Address_id", "Default_phone_id",
               "Address_id");
        lookup(*ds, "Default_e_mail_id", K::Integer, 0, AddressList, "Address_id", "Default_e_mail_id",
               "Address_id");
    }
    lookup(Appointm, "cal_category", K::String, 25, CalCategories, "cal_category_id", "cal_category",
           "cal_category_id");
    lookup(SelAnnivers, "DISPLAY_NAME", K::String, 100, AddressList, "Address_id", "Display_name",
           "ADDRESS_ID");
    lookup(SelAnnivers, "ANNIVERS_TYPE", K::String, 25, AnniversTypes, "Annivers_type_id", "Annivers_type",
           "ANNIVERS_TYPE_ID");
    calc(SelAnnivers, "ANNIVERS", K::SmallInt);
    lookup(SelAnnivers, "icon_index", K::Integer, 0, AnniversTypes, "Annivers_type_id", "Picture_id",
           "ANNIVERS_TYPE_ID");
    lookup(Annivers, "display_name", K::String, 100, AddressList, "Address_id", "Display_name", "Address_id");
    lookup(Annivers, "annivers_type", K::String, 25, AnniversTypes, "Annivers_type_id", "Annivers_type",
           "Annivers_type_id");
    calc(AddressBook, "home_address", K::String, 200);
    calc(AddressBook, "work_address", K::String, 200);
    calc(SelAddress, "Home_address", K::String, 200);
    calc(SelAddress, "Work_address", K::String, 200);
    for (TZvQuery *q : {&PrivContacts, &HomeContacts, &WorkContacts})
        calc(*q, "Contact_calc", K::String, 150);
    lookup(AddressAnnivers, "Annivers_type", K::String, 25, AnniversTypes, "Annivers_type_id",
           "Annivers_type", "Annivers_type_id");
    calc(AddressAnnivers, "Annivers", K::SmallInt);
    lookup(AddressAnnivers, "icon_index", K::Integer, 0, AnniversTypes, "Annivers_type_id", "Picture_id",
           "Annivers_type_id");
    lookup(Connections, "Search_name", K::String, 100, AddressList, "Address_id", "Search_name",
           "Address2_id");
    lookup(Connections, "Display_name", K::String, 100, AddressList, "Address_id", "Display_name",
           "Address2_id");
    lookup(Connections, "Connect_type", K::String, 25, ConnectTypes, "Connect_type_id", "Connect_type",
           "Connect_type_id");
    calc(AddressTasks, "completed", K::Boolean);
    lookup(AddressTasks, "icon_index", K::Integer, 0, CalCategories, "cal_category_id", "picture_id",
           "Cal_category_id");
    lookup(AddressAppointm, "icon_index", K::Integer, 0, CalCategories, "cal_category_id", "picture_id",
           "Cal_category_id");
    calc(Groups, "Checked", K::Boolean);
    lookup(GroupAddresses, "DEFAULT_PHONE", K::String, 100, AllContacts, "Contact_id", "Number",
           "DEFAULT_PHONE_ID");
    lookup(GroupAddresses, "DEFAULT_EMAIL", K::String, 100, AllContacts, "Contact_id", "Number",
           "DEFAULT_E_MAIL_ID");
    for (TZvQuery *q : {&Phones, &CellPhones, &EMails})
        calc(*q, "CONTACT_CALC", K::String, 100);
    lookup(Safe, "category", K::String, 25, SafeCategories, "category_id", "category", "category_id");
    lookup(Safe, "icon_index", K::Integer, 0, SafeCategories, "category_id", "picture_id", "category_id");
    calc(SMS, "Status_text", K::String, 25);
    calc(SMS, "SMS_type_text", K::String, 10);
    calc(SpamLog, "icon_index", K::Integer);
    calc(AddressMail, "icon_index", K::Integer);

    // The calculation handlers belong to the section operations.
    for (TZvDataSet *ds :
         std::initializer_list<TZvDataSet *>{&MailFolders, &MailMessages, &SpamLog, &AddressMail})
        calcVia(*ds, kMailOwner);
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&DayTasks, &SelTasks, &DayAnnivers,
                                                              &SelAnnivers, &AddressAnnivers, &AddressTasks})
        calcVia(*ds, kCalendarOwner);
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&AddressList, &AddressBook, &SelAddress,
                                                              &PrivContacts, &HomeContacts, &WorkContacts,
                                                              &Phones, &CellPhones, &EMails, &Groups})
        calcVia(*ds, kContactsOwner);
    calcVia(SMS, kSmsOwner);

    // Time stamps on insert and post.
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{
             &CalCategories, &ContactTypes, &AnniversTypes, &ConnectTypes, &AddressList, &MailFolders,
             &MailMessages, &Appointm, &Annivers, &AddressBook, &AddressAnnivers, &Groups, &Notes, &SelNotes,
             &Safe, &SMS})
        stampOnPost(*ds);

    // A new note: the empty template, light yellow, dated now.
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&Notes, &SelNotes}) {
        ds->OnNewRecord = [](TZvDataSet &d) {
            d.FieldByName(QStringLiteral("note")).SetAsString(EmptyNoteHtml());
            d.FieldByName(QStringLiteral("color")).SetAsInteger(kDefaultNoteColor);
        };
        ds->AfterInsert = [](TZvDataSet &d) {
            d.FieldByName(QStringLiteral("note_date")).SetAsDateTime(zv::now());
        };
    }

    memoAsOneLine(Safe, {QStringLiteral("notes")});
    memoAsOneLine(SMS, {QStringLiteral("number"), QStringLiteral("recipient"), QStringLiteral("message")});
    memoAsOneLine(SpamLog, {QStringLiteral("msg_from"), QStringLiteral("msg_recipients"),
                            QStringLiteral("msg_subject")});
}

QString EmptyNoteHtml(const QString &charset)
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><META "
                          "http-equiv=Content-Type content=\"text/html; charset=%1\"></HEAD><BODY><div><font "
                          "face=\"Arial\" size=2>&nbsp</font></div></BODY></HTML>")
        .arg(charset);
}

TDBSection *TDocDM::SectionGroup(int section)
{
    section &= ~0x80;
    TDBSection *groups[] = {&SummarySection, &MailSection,     &CalendarSection,
                            &TasksSection,   &AnniversSection, &AddressSection,
                            &GroupsSection,  &NotesSection,    &SafeSection};
    return section >= 0 && section <= 8 ? groups[section] : nullptr;
}

void TDocDM::defineGroups()
{
    MailSection.DataSets.Add(&MailFolders, false);
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{
             &MailMessages, &Attachments, &RelatedParts, &SpamBody, &SpamSubject, &WhiteList, &BlackList})
        MailSection.DataSets.Add(ds, true);
    MailSection.AfterOpen = [this](TDBSection &) {
        if (MailServices)
            MailServices->MailSectionAfterOpen(*this);
    };
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&DayTasks, &Workgroups, &DayAppointm,
                                                              &Invitations, &DayAnnivers})
        CalendarSection.DataSets.Add(ds, false);
    TasksSection.DataSets.Add(&SelTasks, false);
    TasksSection.DataSets.Add(&Workgroups, false);
    AnniversSection.DataSets.Add(&SelAnnivers, false);
    for (TZvDataSet *ds :
         std::initializer_list<TZvDataSet *>{&SelAddress, &PrivContacts, &HomeContacts, &WorkContacts})
        AddressSection.DataSets.Add(ds, true);
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&AddressAnnivers, &Connections, &Additions,
                                                              &AddressTasks, &AddressAppointm})
        AddressSection.DataSets.Add(ds, false);
    AddressSection.BeforeOpen = [this](TDBSection &) {
        if (ContactsServices)
            ContactsServices->AddressSectionBeforeOpen(*this);
    };
    AddressSection.AfterOpen = [this](TDBSection &) {
        if (ContactsServices)
            ContactsServices->AddressSectionAfterOpen(*this);
    };
    GroupsSection.DataSets.Add(&Groups, false);
    GroupsSection.DataSets.Add(&GroupAddresses, false);
    GroupsSection.AfterOpen = [this](TDBSection &) {
        if (ContactsServices)
            ContactsServices->GroupsSectionAfterOpen(*this);
    };
    NotesSection.DataSets.Add(&Notes, false);
    SafeSection.DataSets.Add(&Safe, true);
    SafeSection.DataSets.Add(&SafeCategories, false);

    Doc.Database = &DocDB;
    Doc.SessionName = kSession;
    Doc.BeforeOpen = [this](TDBDoc &d) {
        ShowSplash(QStringLiteral("Otwieranie bazy danych..."), d.DataSets.Count());
    };
    Doc.OnProgress = [this](TDBDoc &, int) { SplashStep(); };
    Doc.AfterOpen = [this](TDBDoc &) { docAfterOpen(); };
}

void TDocDM::docAfterOpen()
{
    if (FSplash) {
        FSplash->setText(QString());
        FSplash->setRange(0, 100);
        FSplash->setPosition(0);
        FSplashPos = 0;
    }
    if (!Doc.Active())
        return;
    if (MailServices)
        MailServices->RecountUnread(*this, -1, -1);
    MailFolders.Locate(QStringLiteral("folder_id"), 3);
}

void TDocDM::ShowSplash(const QString &text, qint64 range)
{
    if (!FSplash)
        FSplash = zv::ui::userInterface().beginProgress(text, zv::ui::applicationTitle(), 0, range, false);
    else {
        FSplash->setText(text);
        FSplash->setRange(0, range);
    }
    FSplashPos = 0;
    FSplash->setPosition(0);
}

void TDocDM::SplashStep()
{
    if (FSplash)
        FSplash->setPosition(++FSplashPos);
}

void TDocDM::CloseSplash()
{
    FSplash.reset();
    FSplashPos = 0;
}

// ---- core helpers ----

void TDocDM::SetIdentityName(const QString &n)
{
    FIdentityName = n;
    if (Host)
        Host->SetCaption(QStringLiteral("Zarvo Tessarium - ") + n);
}

void TDocDM::SetIdentityFolder(const QString &folder)
{
    FIdentity.Name.clear();
    FIdentity.Folder = folder;
    FIdentity.SharedDatabase = false;
    FIdentityFolder = folder;
    FAttachmentsFolder = QDir(folder).filePath(QLatin1String(kAttachmentsFolderName)) + u'/';
}

QString TDocDM::GetIdentityFolderName() const
{
    QString f = FIdentityFolder;
    while (f.endsWith(u'/') || f.endsWith(u'\\'))
        f.chop(1);
    const int slash = std::max(f.lastIndexOf(u'/'), f.lastIndexOf(u'\\'));
    return f.mid(slash + 1);
}

bool TDocDM::AllDataSetsOpen() const
{
    if (!Doc.Active())
        return false;
    for (int i = 0; i < Doc.DataSets.Count(); ++i) {
        const TDBDocItem &item = Doc.DataSets.Items(i);
        TZvDataSet *ds = item.DataSet();
        auto *q = dynamic_cast<TZvQuery *>(ds);
        if (!q && !dynamic_cast<TZvTable *>(ds))
            continue;
        if (item.AutoOpen && !ds->Active())
            return false;
        if (item.Prepare() && q && !q->Prepared())
            return false;
    }
    return true;
}

void TDocDM::SaveSectionPosition(int section)
{
    if (TDBSection *g = SectionGroup(section))
        g->SaveBookmarks();
}

void TDocDM::RestoreSectionPosition(int section)
{
    if (TDBSection *g = SectionGroup(section))
        g->RestoreBookmarks();
}

void TDocDM::ToggleSelectedKey(TZvDataSet &ds, const QString &keyField, TKeyList &keys)
{
    if (ds.IsEmpty())
        return;
    const qint32 key = ds.FieldByName(keyField).AsInteger();
    if (keys.ContainsKey(key))
        keys.RemoveKey(key);
    else
        keys.AddKey(key);
    ds.Refresh();
}

void TDocDM::SelectAllKeys(const QString &tableName, const QString &keyField, const TZvParams *params,
                           const std::function<void(TZvDataSet &, bool &)> &filter, const QString &condition,
                           TKeyList &keys)
{
    zv::ui::BusyCursor busy;
    // Names come from the section code, never from the user.
    QStringList sql{filter ? QStringLiteral("SELECT * FROM ") + zv::db::quoteIdent(tableName)
                           : QStringLiteral("SELECT ") + zv::db::quoteIdent(keyField) +
                                 QStringLiteral(" FROM ") + zv::db::quoteIdent(tableName)};
    if (!condition.isEmpty())
        sql << QStringLiteral("WHERE ") + condition;
    Query.Close();
    Query.SetSQL(sql);
    if (params && params->Count() > 0) {
        for (int i = 0; i < params->Count(); ++i) {
            const TZvParam &p = (*params)[i];
            TZvParam *mine = Query.Params().FindParam(p.Name);
            if (!mine)
                mine = &Query.Params().CreateParam(p.Name);
            mine->DataType = p.DataType;
            mine->SetValue(p.Value);
        }
    } else if (Query.Params().Count() > 0) {
        Query.Params()[0].SetAsDate(zv::today());
    }
    Query.OnFilterRecord = filter;
    Query.SetFiltered(bool(filter));
    struct Restore
    {
        TZvQuery &q;
        ~Restore()
        {
            q.Close();
            q.SetFiltered(false);
            q.OnFilterRecord = nullptr;
        }
    } restore{Query};
    Query.Open();
    keys.Clear();
    for (Query.First(); !Query.Eof(); Query.Next())
        keys.AddKey(Query.FieldByName(keyField).AsInteger());
}

void TDocDM::BindSectionSources(int section)
{
    section &= ~0x80;
    if (section < 0 || section > 8)
        return;
    // The safe's and the SMS selections survive a change of section.
    for (int i = selMailMessages; i < selSafe; ++i)
        KeyLists[size_t(i)].Clear();
    auto follow = [this](TZvDataSet &detail, const char *source) {
        detail.SetMasterSource(DataSource(QLatin1String(source)));
    };
    switch (section) {
    case 0:
    case 6:
    case 2:
        follow(Workgroups, "dsTasks");
        follow(Invitations, "dsAppointm");
        break;
    case 1:
        follow(Attachments, "dsMailMessages");
        follow(RelatedParts, "dsMailMessages");
        break;
    case 3:
        follow(Workgroups, "dsSelTasks");
        follow(Invitations, "dsAppointm");
        break;
    case 5:
        follow(Attachments, "dsAddressMail");
        follow(RelatedParts, "dsAddressMail");
        break;
    default:
        break;
    }
    // The anniversary editor's bindings (sections 2, 4, 5) belong to the
    // calendar's editor component.
}

bool TDocDM::IsFolderLayout(const QString &folder, int version) const
{
    return ::IsFolderLayout(folder, version);
}

void TDocDM::RestoreTableFromTemplate(const QString &folder, const QString &tableName)
{
    ::RestoreTableFromTemplate(folder, tableName, &DocDB);
}

QString TDocDM::UnsupportedVersionText(const QString &version)
{
    return QStringLiteral(
               "Ta wersja programu nie obsługuje bazy danych w wersji %1.\n\rJeżeli jest to baza danych "
               "utworzona przez program Zarvo Tessarium 1.x,\n\rnależy skorzystac z programu Zarvo "
               "Porvane, który jest dostępny na ")
               .arg(version) +
           ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("Home"));
}

QString TDocDM::CannotOpenText()
{
    return QStringLiteral(
        "Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga "
        "naprawy)");
}

void TDocDM::SessionPassword(TZvSession &session, bool &retry)
{
    retry = false;
    // Asked again while the password typed last is still held: the engine
    // tried it and it did not fit.
    if (FTypedPassword && session.Passwords().contains(*FTypedPassword))
        zv::ui::messageBox(QStringLiteral("Niepoprawne hasło dostępu."), zv::ui::Icon::Error);
    const std::optional<QString> pw = zv::ui::userInterface().askText(
        QStringLiteral("Tożsamość: %1\nWprowadź hasło dostępu do tożsamosci lub sejfu").arg(FIdentityName),
        QStringLiteral("Zarvo Tessarium - Hasło"), QString(), true);
    if (!pw)
        return;
    session.AddPassword(*pw);
    FTypedPassword = *pw;
    retry = true;
}

void TDocDM::SessionNoPassword(TZvSession &, bool &retry) { retry = false; }
