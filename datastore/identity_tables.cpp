/*
 * Holds the schema of the identity database as data, together with the tables derived from it. A
 * private builder assembles the table definitions from short field and index helpers, and the
 * public lookups fill static lists and a name map from it on first use, then hand out references
 * or pointers into them. The index requirements and the upgrade lists are separate literals that
 * repeat parts of the same definitions, so a changed column or index has to be changed in each
 * place that names it. Functions near the end supply sort index names and the starting rows of the
 * dictionaries.
 */
#include "datastore/identity_tables.h"

#include "platform/db/engine_error.h"

#include <QHash>

namespace {

using F = TZvFieldDef;

// These helpers turn an ASCII column name into a field definition of one type, so that each table
// below reads as a plain column list. The order of the calls in a list is the order of the
// columns.
F ai(const char *n) { return F::AutoInc(QLatin1String(n)); }
F in(const char *n) { return F::Integer(QLatin1String(n)); }
F si(const char *n) { return F::SmallInt(QLatin1String(n)); }
F bo(const char *n) { return F::Boolean(QLatin1String(n)); }
F dt(const char *n) { return F::DateTime(QLatin1String(n)); }
F da(const char *n) { return F::Date(QLatin1String(n)); }
F tm(const char *n) { return F::Time(QLatin1String(n)); }
F cu(const char *n) { return F::Currency(QLatin1String(n)); }
F st(const char *n, int size) { return F::String(QLatin1String(n), size); }
// Compression stays 0 unless a table passes a level; the long texts (appointment and task
// descriptions, mail bodies, notes) pass 6.
F me(const char *n, int compression = 0) { return F::Memo(QLatin1String(n), compression); }
F bl(const char *n) { return F::Blob(QLatin1String(n)); }

// Several columns go into one string separated by semicolons, leading column first, as in
// "read;folder_id". The options are flags joined with |; without any the index is ascending,
// case-sensitive and open to duplicates.
TZvIndexDef ix(const char *name, const char *fields, int options = 0)
{
    return TZvIndexDef(QLatin1String(name), QLatin1String(fields), options);
}
// The primary index on the record id; unnamed as in every template table
// unless the table names it. No key compression.
TZvIndexDef primary(const char *field, const char *name = "")
{
    return TZvIndexDef(QLatin1String(name), QLatin1String(field), ixPrimary, 0);
}

// Short names for the option bits, combined as in CI | DS for a descending index that ignores
// case.
constexpr int CI = ixCaseInsensitive;
constexpr int UQ = ixUnique;
constexpr int DS = ixDescending;

// Gives every table the same locale, version and page settings, so a table restored singly matches
// one made with the whole template. The lists are taken by value and moved into the definition,
// which lets callers pass temporaries without a second copy.
TZvTableDef table(const char *name, QList<F> fields, QList<TZvIndexDef> indexes)
{
    TZvTableDef d;
    d.Name = QLatin1String(name);
    d.Fields = std::move(fields);
    d.Indexes = std::move(indexes);
    d.LocaleId = 1045;
    d.UserMajorVersion = 3;
    d.UserMinorVersion = 0;
    d.IndexPageSize = 4096;
    d.BlobBlockSize = 512;
    return d;
}

// The primary index must stay first: buildRequired() drops the first entry to get the secondary
// indexes. Each of the seven sort columns has an ascending and a descending index, whose names are
// repeated in MailSortAscIndexes() and MailSortDescIndexes(), so renaming one here means renaming
// it there too.
QList<TZvIndexDef> mailMessageIndexes()
{
    return {
        primary("mail_msg_id"),
        ix("SentDateAscIndex", "sent_date", CI),
        ix("ReceivedDateAscIndex", "received_date", CI),
        ix("SentDateDescIndex", "sent_date", CI | DS),
        ix("ReceivedDateDescIndex", "received_date", CI | DS),
        ix("PriorityAscIndex", "priority", CI),
        ix("PriorityDescIndex", "priority", CI | DS),
        ix("SizeAscIndex", "size", CI),
        ix("SizeDescIndex", "size", CI | DS),
        ix("FromAscIndex", "from_sort", CI),
        ix("FromDescIndex", "from_sort", CI | DS),
        ix("SubjectAscIndex", "subject_sort", CI),
        ix("SubjectDescIndex", "subject_sort", CI | DS),
        ix("Reference_id", "reference_id"),
        ix("Delete_folder", "delete_folder"),
        ix("Folder_id", "folder_id"),
        ix("Account_id", "account_id"),
        ix("RecipientAscIndex", "recipient_sort", CI),
        ix("RecipientDescIndex", "recipient_sort", CI | DS),
    };
}

// Carried by the template beyond the required set: the unread counts per
// folder read only this index instead of every message row.
TZvIndexDef unreadIndex() { return ix("UnreadFolderIndex", "read;folder_id"); }
// The distinct sender texts (the contacts view) read from this index alone.
TZvIndexDef senderTextIndex() { return ix("FromTextIndex", "from"); }
// A folder's list in the order it opens in, newest first, read from this
// index alone instead of every message row of the folder.
TZvIndexDef folderReceivedIndex() { return ix("FolderReceivedIndex", "folder_id;received_date"); }

// clang-format off
QList<TZvTableDef> buildTables()
{
    // With the limit of 128 characters, one byte each in windows-1250, this is (128 + 2) / 3 * 4 =
    // 43 * 4 = 172. The integer division comes first and rounds up to whole groups of three bytes,
    // each of which becomes four Base64 characters.
    const int secret = StoredSecretColumnSize(kMaxAccountPasswordLength);
    // The order of the statements below is the order in which IdentityTableDefs(),
    // IdentityTableNames() and IndexCheckOrder() list the tables, so moving one changes the
    // sequence of every operation that walks them. Names are written in lower case because
    // FindIdentityTableDef() lowers its argument before looking it up.
    QList<TZvTableDef> t;

    t << table("safe",
               {ai("password_id"), dt("created_on"), dt("last_modify"), st("title", 100), me("location"),
                me("id"), me("password"), me("notes"), in("category_id")},
               {primary("password_id"), ix("TitleIndex", "title", CI), ix("Category_id", "category_id")});

    // Both password columns take the computed size, since they hold the stored form and not the
    // typed text. The ports and the encryption columns appear again in AccountsUpgradeFields() and
    // must have the same types there, or an upgraded table would differ from a new one.
    t << table("accounts",
               {ai("account_id"),        dt("created_on"),         dt("last_modify"),
                st("account_type", 1),   bo("default_account"),    st("account_name", 50),
                st("from_name", 100),    st("from_address", 100),  st("reply_to_name", 100),
                st("reply_to_address", 100), st("host_in", 100),   in("port_in"),
                si("timeout_in"),        bo("ssl_in"),             in("authentication_in"),
                bo("prompt_in"),         st("username_in", 50),    st("password_in", secret),
                st("host_out", 100),     in("port_out"),           si("timeout_out"),
                bo("ssl_out"),           in("authentication_out"), bo("prompt_out"),
                st("username_out", 50),  st("password_out", secret), dt("last_update"),
                bo("leave_on_server"),   bo("remove_expired"),     si("expire_days"),
                bo("remove_deleted"),    bo("skip"),               st("organization", 100),
                bo("split_messages"),    in("split_msg_size"),     in("signature_id"),
                si("encryption_in"),     si("encryption_out")},
               {primary("account_id"), ix("AccountNameIndex", "account_name", CI),
                ix("Signature_id", "signature_id")});

    t << table("additions",
               {ai("addition_id"), in("address_id"), st("addition_name", 50), me("addition_entry")},
               {primary("addition_id")});

    t << table("address_book",
               {ai("address_id"),         dt("created_on"),         dt("last_modify"),
                st("nickname", 15),       st("prefix", 20),         st("first_name", 15),
                st("second_name", 15),    st("last_name", 25),      st("suffix", 10),
                st("job_title", 100),     st("firm", 100),          st("department", 100),
                si("search_type"),        st("search_name", 100),   si("display_type"),
                st("display_name", 100),  in("default_phone_id"),   in("default_e_mail_id"),
                st("home_street", 50),    st("home_post_code", 15), st("home_city", 25),
                st("home_province", 25),  st("home_country", 25),   st("work_street", 50),
                st("work_post_code", 15), st("work_city", 25),      st("work_province", 25),
                st("work_country", 25),   st("office_location", 50), bl("picture"),
                st("mail_msg_format", 1), me("default_char_set"),   bo("encrypt_mail_msg"),
                bl("public_key"),         st("nip", 25),            st("pesel", 25),
                st("bank_account", 50),   st("profession", 50),     st("language", 50),
                me("attachments"),        st("gender", 1),          bo("private")},
               {primary("address_id"), ix("DisplayNameIndex", "display_name", CI),
                ix("SearchNameIndex", "search_name", CI), ix("Default_e_mail_id", "default_e_mail_id"),
                ix("Default_phone_id", "default_phone_id")});

    t << table("anniversaries",
               {ai("annivers_id"), dt("created_on"), dt("last_modify"), in("address_id"), in("annivers_type_id"),
                da("annivers_date"), bo("count_annivers"), bo("alarm"), si("alarm_year"), si("alarm_month"),
                si("alarm_day"), st("alarm_action", 1), me("alarm_params"), me("description")},
               {primary("annivers_id"), ix("Annivers_type_id", "annivers_type_id"), ix("Address_id", "address_id")});

    t << table("annivers_types",
               {ai("annivers_type_id"), dt("created_on"), dt("last_modify"), st("annivers_type", 25),
                si("picture_id")},
               {primary("annivers_type_id"), ix("AnniversTypeIndex", "annivers_type", UQ | CI)});

    // The list type is spelled out because << cannot be applied to a bare braced list.
    // AlarmIndexes() is appended instead of being copied in, so a new table and an older one
    // completed at opening get the same index.
    t << table("appointments",
               {ai("appointm_id"),     dt("created_on"),         dt("last_modify"),  dt("appointm_date"),
                tm("duration"),        st("place", 50),          me("description", 6), bl("sound_descr"),
                in("cal_category_id"), in("repeat_id"),          bo("alarm_on"),     st("alarm", 1),
                dt("alarm_date"),      si("alarm_before"),       st("alarm_before_unit", 1),
                st("alarm_action", 1), me("alarm_params"),       st("subject", 256), me("attachments"),
                bo("daylong"),         bo("private")},
               QList<TZvIndexDef>{primary("appointm_id"), ix("SubjectIndex", "subject", CI),
                                  ix("AppointmDateIndex", "appointm_date")}
                   << AlarmIndexes());

    // This table has no record id and no primary index; the unique index on the address identifies
    // the row. As it ignores case, "A@x" and "a@x" count as the same entry. `white_list` has the
    // same shape, and `spam_body` and `spam_subject` do likewise with their word.
    t << table("black_list", {st("email", 100)}, {ix("EMailIndex", "email", UQ | CI)});

    t << table("cal_categories",
               {ai("cal_category_id"), dt("created_on"), dt("last_modify"), st("cal_category", 25),
                si("picture_id"), in("color")},
               {primary("cal_category_id"), ix("CalCategoryIndex", "cal_category", UQ | CI)});

    // Joins two rows of `address_book`; both address columns are indexed so that a connection can
    // be found from either end. The ids are plain integers, and nothing in the definition ties
    // them to existing rows.
    t << table("connections",
               {ai("connect_id"), in("address1_id"), in("address2_id"), in("connect_type_id")},
               {primary("connect_id"), ix("Connect_type_id", "connect_type_id"), ix("Address2_id", "address2_id"),
                ix("Address1_id", "address1_id")});

    t << table("connect_types",
               {ai("connect_type_id"), dt("created_on"), dt("last_modify"), st("connect_type", 25),
                si("picture_id")},
               {primary("connect_type_id"), ix("ConnectTypeIndex", "connect_type", UQ | CI)});

    t << table("contacts",
               {ai("contact_id"), in("address_id"), st("kind", 1), in("contact_type_id"), st("number", 100),
                st("description", 100)},
               {primary("contact_id"), ix("NumberIndex", "number", CI), ix("Contact_type_id", "contact_type_id"),
                ix("Address_id", "address_id")});

    t << table("contact_types",
               {ai("contact_type_id"), dt("created_on"), dt("last_modify"), st("contact_type", 25),
                bo("stationary"), si("picture_id"), me("command_line")},
               {primary("contact_type_id"), ix("ContactTypeIndex", "contact_type", UQ | CI)});

    t << table("groups", {ai("group_id"), dt("created_on"), dt("last_modify"), st("group_name", 25)},
               {primary("group_id"), ix("GroupNameIndex", "group_name", UQ | CI)});

    t << table("group_addresses", {ai("group_address_id"), in("group_id"), in("address_id")},
               {primary("group_address_id")});

    // Links an appointment to a person, with an index for each direction: who is invited to an
    // appointment, and which appointments a person is invited to. `workgroups` does the same for
    // tasks.
    t << table("invitations",
               {ai("invitation_id"), in("appointm_id"), in("address_id"), bo("required"), st("status", 1)},
               {primary("invitation_id"), ix("Address_id", "address_id"), ix("Appointm_id", "appointm_id")});

    t << table("mail_filters",
               {ai("filter_id"), st("name", 25), in("kind"), in("order"), bo("active"), me("expression"),
                me("action")},
               {primary("filter_id"), ix("OrderIndex", "order", CI)});

    t << table("mail_folders",
               {ai("folder_id"), dt("created_on"), dt("last_modify"), st("folder_type", 1), st("folder_name", 100),
                in("parent_folder"), in("delete_folder"), in("account_id"), bo("subscribe"), dt("last_received"),
                st("synchronization", 1), si("picture_id"), me("expression")},
               {primary("folder_id"), ix("Account_id", "account_id"), ix("FolderNameIndex", "folder_name", CI)});

    // The sender, recipients and subject are memos of open length, while the sort indexes use the
    // separate from_sort, recipient_sort and subject_sort columns of size 100. Whatever writes a
    // message has to fill those columns too, because the sort indexes see nothing of the memos.
    // The list indexes are appended after the required ones, which keeps the primary index first.
    t << table("mail_messages",
               {ai("mail_msg_id"),       dt("created_on"),       dt("last_modify"),   st("state", 1),
                in("account_id"),        in("folder_id"),        in("delete_folder"), st("uid", 70),
                bo("read"),              bo("answered"),         bo("forwarded"),     bo("flagged"),
                st("priority", 1),       bo("attachments"),      me("message_id"),    in("size"),
                dt("sent_date"),         dt("received_date"),    me("content_type"),  me("char_set"),
                me("from"),              st("from_sort", 100),   me("sender"),        me("reply_to"),
                me("receipt_recipient"), me("recipients"),       me("cc_list"),       me("bcc_list"),
                me("news_groups"),       in("reference_id"),     me("references"),    me("headers"),
                me("subject"),           st("subject_sort", 100), bo("is_encoded"),   bo("recognized"),
                st("body_format", 1),    me("body", 6),          me("description"),   bo("parked"),
                bo("spam"),              bo("encrypt_pgp"),      bo("sign_pgp"),      st("recipient_sort", 100),
                si("sensitivity"),       si("flag_kind"),        dt("reminder"),      dt("completed_on"),
                si("label"),             bo("notification")},
               mailMessageIndexes() << MailListIndexes());

    // received_date is also listed in MailSynchronizeUpgradeFields(), which brings older tables to
    // this layout.
    t << table("mail_synchronize",
               {ai("id"), in("account_id"), st("uid", 70), bo("read"), bo("deleted"), dt("received_date")},
               {primary("id"), ix("UidIndex", "uid", CI), ix("Account_id", "account_id")});

    t << table("message_parts",
               {ai("attachment_id"), in("mail_msg_id"), st("kind", 1), me("boundary"), me("content_type"),
                me("content_id"), me("file_name"), in("file_size"), bl("attachment")},
               {primary("attachment_id"), ix("Mail_msg_id", "mail_msg_id")});

    t << table("notes",
               {ai("note_id"), dt("created_on"), dt("last_modify"), dt("note_date"), me("note", 6), in("color"),
                st("subject", 100)},
               {primary("note_id"), ix("NoteDateIndex", "note_date", CI)});

    t << table("repeat_entry",
               {ai("repeat_id"), st("frequency", 2), si("interval"), me("freq_modifier"), da("begin_repeat"),
                st("repeat", 1), si("occurr_num"), da("repeat_until"), si("repeat_for"), st("repeat_for_unit", 1)},
               {primary("repeat_id")});

    // Unlike the other dictionaries, the unique name index here lacks CI, so "Bank" and "bank" are
    // different keys. The primary index is also given a name, as in `signatures`.
    t << table("safe_categories",
               {ai("category_id"), dt("created_on"), dt("last_modify"), st("category", 25), si("picture_id")},
               {primary("category_id", "Category_id"), ix("CategoryIndex", "category", UQ)});

    t << table("signatures",
               {ai("signature_id"), dt("created_on"), dt("last_modify"), st("signature_name", 25),
                bo("default_signature"), bo("default_reply"), st("format", 1), me("text"), me("file_name")},
               {primary("signature_id", "Signature_id")});

    // The columns from msg_id to the end are the ones SmsUpgradeFields() adds to older tables;
    // their types and sizes have to agree with that list.
    t << table("sms",
               {ai("sms_id"), dt("created_on"), dt("last_modify"), si("sms_type"), st("state", 1), me("number"),
                me("recipient"), me("message"), me("signature"), dt("sent_date"), bo("as_phone"), bo("alert"),
                st("msg_id", 70), si("status"), dt("received_date"), cu("price"), st("currency", 3)},
               {primary("sms_id"), ix("MsgIdIndex", "msg_id", CI), ix("StatusIndex", "status", CI),
                ix("SentDateDescIndex", "sent_date", DS)});

    t << table("spam_body", {st("word", 25), in("spam"), in("ham")}, {ix("WordIndex", "word", UQ | CI)});

    // The primary index is built directly because primary() fixes the last argument at 0 and this
    // table uses 1. The last three columns and FromAddressIndex are repeated in the `spam_log`
    // upgrade lists.
    t << table("spam_log",
               {ai("log_id"), in("log_action"), dt("log_date"), in("spam_score"), me("msg_headers"), me("msg_from"),
                me("msg_recipients"), me("msg_subject"), in("msg_size"), in("account_id"), st("uid", 70),
                st("from_address", 100)},
               {TZvIndexDef(QStringLiteral("Log_id"), QStringLiteral("log_id"), ixPrimary, 1),
                ix("LogDateIndex", "log_date", DS), ix("FromAddressIndex", "from_address", CI)});

    t << table("spam_subject", {st("word", 25), in("spam"), in("ham")}, {ix("WordIndex", "word", UQ | CI)});

    // Two indexes cover the subject alone: SubjectIndex ignores case, while SubjectOrderIndex from
    // TaskOrderIndexes() respects it and serves the list's order. They are not interchangeable.
    t << table("tasks",
               {ai("task_id"),        dt("created_on"),      dt("last_modify"),     si("state"),
                si("priority"),       si("complete_level"),  dt("completed_on"),    dt("begin_date"),
                dt("end_date"),       me("description", 6),  bl("sound_descr"),     in("cal_category_id"),
                in("repeat_id"),      bo("alarm_on"),        st("alarm", 1),        dt("alarm_date"),
                si("alarm_before"),   st("alarm_before_unit", 1), st("alarm_action", 1), me("alarm_params"),
                st("subject", 256),   me("attachments"),     bo("private")},
               QList<TZvIndexDef>{primary("task_id"), ix("SubjectIndex", "subject", CI)} << AlarmIndexes()
                                                                                  << TaskOrderIndexes());

    t << table("white_list", {st("email", 100)}, {ix("EMailIndex", "email", UQ | CI)});

    t << table("workgroups", {ai("workgroup_id"), in("task_id"), in("address_id")},
               {primary("workgroup_id"), ix("Address_id", "address_id"), ix("Task_id", "task_id")});

    return t;
}

// Repeats by hand the secondary indexes of ten tables from buildTables(), apart from
// `mail_messages`, whose list is shared. A table left out has no requirements even if it has
// indexes: `contacts` has three secondary ones, yet RequiredIndexesOf() returns nullptr for it. An
// index changed in one builder must be changed in the other, or a table repaired from this list
// would differ from a new one.
QList<TRequiredIndexes> buildRequired()
{
    QList<TRequiredIndexes> r;
    // The template leaves this primary index unnamed; "Account_id" is the name it gets only when
    // it is rebuilt.
    r << TRequiredIndexes{QStringLiteral("accounts"), QStringLiteral("account_id"), QStringLiteral("Account_id"),
                          {ix("AccountNameIndex", "account_name", CI), ix("Signature_id", "signature_id")}};
    // The two empty entries leave the primary field and its name unset, so this table asks for its
    // secondary indexes only.
    r << TRequiredIndexes{QStringLiteral("address_book"), {}, {},
                          {ix("DisplayNameIndex", "display_name", CI), ix("SearchNameIndex", "search_name", CI),
                           ix("Default_e_mail_id", "default_e_mail_id"), ix("Default_phone_id", "default_phone_id")}};
    r << TRequiredIndexes{QStringLiteral("anniversaries"), {}, {},
                          {ix("Annivers_type_id", "annivers_type_id"), ix("Address_id", "address_id")}};
    r << TRequiredIndexes{QStringLiteral("annivers_types"), {}, {},
                          {ix("AnniversTypeIndex", "annivers_type", UQ | CI)}};
    r << TRequiredIndexes{QStringLiteral("black_list"), {}, {}, {ix("EMailIndex", "email", UQ | CI)}};
    QList<TZvIndexDef> mail = mailMessageIndexes();
    // Removing by position relies on mailMessageIndexes() starting with the primary index. Of its
    // 19 entries 18 remain; the three from MailListIndexes() are not among them.
    mail.removeFirst(); // the primary index is checked on its own
    r << TRequiredIndexes{QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"),
                          QStringLiteral("Mail_msg_id"), mail};
    r << TRequiredIndexes{QStringLiteral("mail_synchronize"), QStringLiteral("id"), QStringLiteral("Id"),
                          {ix("UidIndex", "uid", CI), ix("Account_id", "account_id")}};
    r << TRequiredIndexes{QStringLiteral("spam_body"), {}, {}, {ix("WordIndex", "word", UQ | CI)}};
    r << TRequiredIndexes{QStringLiteral("spam_subject"), {}, {}, {ix("WordIndex", "word", UQ | CI)}};
    r << TRequiredIndexes{QStringLiteral("white_list"), {}, {}, {ix("EMailIndex", "email", UQ | CI)}};
    return r;
}
// clang-format on

} // namespace

// The list is built on the first call and never changed afterwards, so references and pointers
// into it stay valid until the program's statics are destroyed. The first call may come from
// several threads at once, as C++ guarantees a single initialization of a local static.
const QList<TZvTableDef> &IdentityTableDefs()
{
    static const QList<TZvTableDef> defs = buildTables();
    return defs;
}

// Derived from the definitions instead of being written out, so a table added to buildTables()
// appears here at the same position without further work.
const QStringList &IdentityTableNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const auto &d : IdentityTableDefs())
            n << d.Name;
        return n;
    }();
    return names;
}

// The map holds positions in the definition list, not copies, and the result points into that
// list; the caller must not delete it. "Mail_Folders" is lowered to "mail_folders" and found,
// while an unknown or empty name gives nullptr.
const TZvTableDef *FindIdentityTableDef(const QString &name)
{
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> h;
        const auto &defs = IdentityTableDefs();
        for (int i = 0; i < defs.size(); ++i)
            h.insert(defs[i].Name, i);
        return h;
    }();
    // The explicit -1 is needed because 0 is a real position, that of `safe`. With the map's own
    // default of 0, every unknown name would be answered with that table.
    const int i = byName.value(name.toLower(), -1);
    return i < 0 ? nullptr : &IdentityTableDefs()[i];
}

// For callers that cannot go on without the table: it never returns an empty result but raises,
// with the name as the caller spelled it in the message.
const TZvTableDef &IdentityTableDef(const QString &name)
{
    const TZvTableDef *d = FindIdentityTableDef(name);
    if (!d)
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("Tabela %1 nie istnieje.").arg(name));
    return *d;
}

// True only when both columns exist. `notes` has them; `spam_log` has its own log_date but neither
// of the two, so it gives false. An unknown name also gives false instead of raising, because the
// pointer is tested first.
bool TableHasTimeStamps(const QString &name)
{
    const TZvTableDef *d = FindIdentityTableDef(name);
    return d && d->FindField(QStringLiteral("created_on")) && d->FindField(QStringLiteral("last_modify"));
}

// Takes a copy of the name list and removes two entries from the copy, so IdentityTableNames()
// keeps all 32 and this list has 30, in the same relative order. A new table is therefore checked
// unless it is excluded here.
const QStringList &IndexCheckOrder()
{
    static const QStringList order = [] {
        QStringList o = IdentityTableNames();
        o.removeAll(QStringLiteral("safe"));
        o.removeAll(QStringLiteral("spam_log"));
        return o;
    }();
    return order;
}

// A linear search is enough for the ten entries. The comparison ignores case, as
// FindIdentityTableDef() does, and the returned pointer goes into a static list that the caller
// must not free.
const TRequiredIndexes *RequiredIndexesOf(const QString &table)
{
    static const QList<TRequiredIndexes> required = buildRequired();
    for (const auto &r : required)
        if (r.Table.compare(table, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// Same types and sizes as the end of `spam_log` in buildTables(). These fields have to be in place
// before SpamLogUpgradeIndexes() is applied, since its index is on from_address.
QList<TZvFieldDef> SpamLogUpgradeFields()
{
    return {in("account_id"), st("uid", 70), st("from_address", 100)};
}

// Used both for the template and for completing older tables, so each of these indexes has a
// single definition. None is unique: many messages share a sender or a folder.
QList<TZvIndexDef> MailListIndexes() { return {unreadIndex(), senderTextIndex(), folderReceivedIndex()}; }

// alarm_on leads, so the rows with an active alarm lie together and are ordered by date among
// themselves; a check for due ones can read one range up to the present moment.
QList<TZvIndexDef> AlarmIndexes() { return {ix("AlarmIndex", "alarm_on;alarm_date")}; }

// Later columns settle ties in the earlier ones: of two tasks with the same begin_date, the lower
// priority value comes first, and with equal priority the subject decides. Changing an order or
// collation of the task list means changing the matching index here.
QList<TZvIndexDef> TaskOrderIndexes()
{
    // One per order of the list, in its columns and collations, so the
    // list's ids come from an index walk instead of a sort of every row.
    return {ix("BeginOrderIndex", "begin_date;priority;subject"),
            ix("EndOrderIndex", "end_date;priority;subject"),
            ix("PriorityOrderIndex", "priority;end_date;subject"), ix("SubjectOrderIndex", "subject")};
}

QList<TZvIndexDef> SpamLogUpgradeIndexes() { return {ix("FromAddressIndex", "from_address", CI)}; }

// All five are new columns, listed in template order. msg_id and status must exist before
// SmsUpgradeIndexes() can be applied, because its two indexes are built on them.
QList<TZvFieldDef> SmsUpgradeFields()
{
    return {st("msg_id", 70), si("status"), dt("received_date"), cu("price"), st("currency", 3)};
}

QList<TZvFieldDef> MailSynchronizeUpgradeFields() { return {dt("received_date")}; }

// The ports must stay Integer here as in the template; as SmallInt, a port such as 40000 would not
// fit.
QList<TZvFieldDef> AccountsUpgradeFields()
{
    return {in("port_in"), in("port_out"), si("encryption_in"), si("encryption_out")};
}

QList<TZvIndexDef> SmsUpgradeIndexes()
{
    return {ix("MsgIdIndex", "msg_id", CI), ix("StatusIndex", "status", CI)};
}

// The position in this list is the sort column and has to match MailSortDescIndexes(): position 1
// is the sent date in both. The strings must equal index names from mailMessageIndexes(); the
// compiler does not check this.
const QStringList &MailSortAscIndexes()
{
    static const QStringList n{"PriorityAscIndex", "SentDateAscIndex",  "ReceivedDateAscIndex",
                               "FromAscIndex",     "RecipientAscIndex", "SubjectAscIndex",
                               "SizeAscIndex"};
    return n;
}

// Kept in step with MailSortAscIndexes(), so reversing a sort means taking the same position from
// the other list.
const QStringList &MailSortDescIndexes()
{
    static const QStringList n{"PriorityDescIndex", "SentDateDescIndex",  "ReceivedDateDescIndex",
                               "FromDescIndex",     "RecipientDescIndex", "SubjectDescIndex",
                               "SizeDescIndex"};
    return n;
}

// The table name is compared exactly here, unlike in the lookups above: "Cal_Categories" gets an
// empty list. The ids are fixed numbers that other tables refer to, such as cal_category_id in
// `appointments` and `tasks`, so renumbering an entry would change what existing rows point to.
// The names point to string literals and need no freeing.
QList<TBuiltInCategory> BuiltInCategories(const QString &table)
{
    // Pictures are those of the skins' image lists of each dictionary.
    if (table == QLatin1String("cal_categories"))
        return {{1, u"Ważne", 0},   {2, u"Spotkanie", 1},    {3, u"Korespondencja", 2},
                {4, u"Telefon", 3}, {5, u"Osobiste", 4},     {6, u"Termin", 5},
                {7, u"Dom", 6},     {8, u"Internet", 7},     {9, u"Urlop", 8},
                {10, u"Praca", 9},  {11, u"Informacja", 10}, {12, u"Wydarzenie", 11}};
    // The fourth value marks the two fixed-line kinds, 5 and 6; the other rows leave it out and
    // keep the default false.
    if (table == QLatin1String("contact_types"))
        return {{1, u"Telefon komórkowy", 0}, {2, u"Pager", 1},         {3, u"E-mail", 2},
                {4, u"Strona WWW", 3},        {5, u"Telefon", 4, true}, {6, u"Faks", 5, true}};
    if (table == QLatin1String("annivers_types"))
        return {{1, u"Urodziny", 0}, {2, u"Imieniny", 1}, {3, u"Rocznica ślubu", 2}};
    // These kinds have no picture, hence -1; 0 would select the first image of a list.
    if (table == QLatin1String("connect_types"))
        return {{1, u"Małżonek", -1},   {2, u"Partner", -1},    {3, u"Rodzic", -1},
                {4, u"Dziecko", -1},    {5, u"Rodzeństwo", -1}, {6, u"Krewny", -1},
                {7, u"Przyjaciel", -1}, {8, u"Znajomy", -1},    {9, u"Współpracownik", -1},
                {10, u"Przełożony", -1}};
    if (table == QLatin1String("safe_categories"))
        return {{1, u"Windows", 0}, {2, u"Internet", 1}, {3, u"E-mail", 2}, {4, u"Bank", 3}};
    return {};
}
