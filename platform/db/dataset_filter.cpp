// Finding rows by key values (Locate, Lookup) and the filter text, both
// turned into conditions on the dataset's rows.
#include "platform/db/dataset.h"

#include "platform/db/engine_error.h"
#include "platform/db/field_values.h"

#include <QSet>

// Builds one SQL condition per key field, joins them with AND and turns the matching ids into a
// position in the view, or -1 when nothing matches. Names and values pair up by index, so
// differing counts throw.
int TZvDataSet::findRow(const QString &keyFields, const QVariantList &keyValues, int options)
{
    ensureView();
    const QStringList names = splitFieldNames(keyFields);
    if (names.isEmpty() || names.size() != keyValues.size())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Locate needs one value per field"));
    QStringList conds;
    QVariantList binds;
    for (int i = 0; i < names.size(); ++i) {
        const QString col = ColumnSql(names.at(i));
        TZvField &f = FieldByName(names.at(i));
        const QVariant v = keyValues.at(i);
        // In SQL a comparison with NULL is never true, so a null key needs IS NULL and adds no
        // bind.
        if (!v.isValid() || v.isNull()) {
            conds << col + QStringLiteral(" IS NULL");
        } else if (isTextKind(f.DataType()) && (options & loPartialKey)) {
            if (options & loCaseInsensitive) {
                conds << QStringLiteral("zv_starts_ci(%1, ?)").arg(col);
                binds << v.toString();
            } else {
                // The key 'Ko' binds 2 and 'Ko', so a column holding 'Kowalski' matches. The
                // length goes first because binds must follow the order of the question marks.
                conds << QStringLiteral("substr(%1, 1, ?) = ?").arg(col);
                binds << qint64(v.toString().size()) << v.toString();
            }
        } else if (isTextKind(f.DataType()) && (options & loCaseInsensitive)) {
            conds << col + QStringLiteral(" = ? COLLATE PL");
            binds << v.toString();
        } else {
            conds << col + QStringLiteral(" = ?");
            // The comparison runs on stored values, so the key is brought to the storage form of
            // the field's kind first. Non-text fields land here whatever the options say: a
            // partial key has no effect on a number.
            binds << zv::db::storageValueOf(f.DataType(), zv::db::normaliseValue(f.DataType(), 0, v));
        }
    }
    const std::vector<qint64> hits = DoSelectIds(conds.join(QStringLiteral(" AND ")), binds);
    if (hits.empty())
        return -1;
    if (hits.size() == 1)
        return positionOf(hits.front());
    // With several hits the choice is left to findPosition, which gets a membership test; the set
    // keeps that test cheap however many ids were found.
    const QSet<qint64> set(hits.begin(), hits.end());
    return findPosition([&set](qint64 id) { return set.contains(id); });
}

bool TZvDataSet::Locate(const QString &keyFields, const QVariantList &keyValues, int options)
{
    CheckBrowseMode();
    const int found = findRow(keyFields, keyValues, options);
    if (found < 0)
        return false;
    // Raised only once a match is known and before the position changes, so the handler still sees
    // the old row, and a failed search leaves the cursor alone without any event. A match on the
    // current row raises it as well.
    if (BeforeScroll)
        BeforeScroll(*this);
    setPosition(found);
    FBof = FEof = false;
    afterMove(true);
    return true;
}

// Reads values from a matching row without moving the cursor or raising scroll events. One result
// field gives its bare value, several give a list in the order of resultFields, and no match gives
// an invalid QVariant.
QVariant TZvDataSet::Lookup(const QString &keyFields, const QVariantList &keyValues,
                            const QString &resultFields)
{
    checkActive();
    const int found = findRow(keyFields, keyValues, 0);
    if (found < 0)
        return QVariant();
    const Row *row = rowById(FIds[size_t(found)]);
    if (!row)
        return QVariant();
    const QStringList names = splitFieldNames(resultFields);
    QVariantList list;
    for (const QString &n : names) {
        const TZvField &f = FieldByName(n);
        list << row->values.value(f.FIndex);
    }
    return list.size() == 1 ? list.first() : QVariant(list);
}

void TZvDataSet::SetFilter(const QString &filter)
{
    // The text is stored unparsed, so a syntax error shows up only when translateFilter runs.
    // While the dataset is closed or unfiltered, the new text just waits.
    FFilter = filter;
    if (Active() && FFiltered)
        MasterChanged();
}

void TZvDataSet::SetFiltered(bool value)
{
    if (FFiltered == value)
        return;
    FFiltered = value;
    if (Active())
        MasterChanged();
}

void TZvDataSet::SetFilterOptions(int options)
{
    FFilterOptions = options;
    if (Active() && FFiltered)
        MasterChanged();
}

// Translates the filter in one pass from left to right: SQL tokens collect in out, literals in
// binds, in the order of their question marks. With partial compare on and case sensitivity kept,
// Name = 'Ko*' AND Qty >= 5 gives substr(Name, 1, ?) = ? AND Qty >= ? with binds 2, 'Ko' and 5,
// the names being in the form ColumnSql returns. Only tokens are checked here, not their order or
// the balance of parentheses.
QString TZvDataSet::translateFilter(QVariantList &binds) const
{
    const QString text = FFilter;
    if (text.trimmed().isEmpty())
        return QString();
    const bool ci = FFilterOptions & foCaseInsensitive;
    const bool partial = !(FFilterOptions & foNoPartialCompare);
    QStringList out;
    QString lastColumn;
    int i = 0;
    const int n = text.size();
    // This always throws, so the code after a call to it can rely on the check having passed.
    auto bad = [&](const QString &why) {
        throw EZvEngineError(ZV_ERR_FILTER, QStringLiteral("Filter '%1': %2").arg(text, why));
    };
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            QString lit;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'O''Hara' is read as
                    // O'Hara.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                lit += text.at(i++);
            }
            if (!closed)
                bad(QStringLiteral("unterminated text"));
            // A trailing star means "starts with" only right after a column and an equals sign.
            // Both tokens are taken back out because the column moves inside the function call.
            // After <> or LIKE the star stays an ordinary character.
            if (partial && lit.endsWith(QLatin1Char('*')) && out.size() >= 2 &&
                out.last() == QLatin1String("=") && !lastColumn.isEmpty() &&
                out.at(out.size() - 2) == lastColumn) {
                out.removeLast();
                out.removeLast();
                lit.chop(1);
                if (ci) {
                    out << QStringLiteral("zv_starts_ci(%1, ?)").arg(lastColumn);
                    binds << lit;
                } else {
                    out << QStringLiteral("substr(%1, 1, ?) = ?").arg(lastColumn);
                    binds << qint64(lit.size()) << lit;
                }
                continue;
            }
            out << (ci ? QStringLiteral("? COLLATE PL") : QStringLiteral("?"));
            binds << lit;
            continue;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text.at(i + 1).isDigit())) {
            int j = i;
            // Takes digits and dots greedily, so 1.2.3 is read whole and then rejected, as is an
            // integer too large for 64 bits. A minus sign is not part of the number; it passes
            // through as an operator.
            while (j < n && (text.at(j).isDigit() || text.at(j) == QLatin1Char('.')))
                ++j;
            const QString num = text.mid(i, j - i);
            i = j;
            bool ok = false;
            if (num.contains(QLatin1Char('.')))
                binds << num.toDouble(&ok);
            else
                binds << num.toLongLong(&ok);
            if (!ok)
                bad(QStringLiteral("bad number"));
            out << QStringLiteral("?");
            continue;
        }
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            QString word;
            // Quotes or brackets allow names with spaces or names equal to a keyword, such as
            // [Order Date] or [AND]. The name ends at the first closing mark; there is no escape
            // for it.
            if (c == QLatin1Char('"') || c == QLatin1Char('[')) {
                const QChar close = c == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
                const int end = text.indexOf(close, i + 1);
                if (end < 0)
                    bad(QStringLiteral("unterminated name"));
                word = text.mid(i + 1, end - i - 1);
                i = end + 1;
                out << ColumnSql(word);
                lastColumn = out.last();
                continue;
            }
            int j = i;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
                ++j;
            word = text.mid(i, j - i);
            i = j;
            const QString up = word.toUpper();
            static const QStringList keywords{QStringLiteral("AND"),  QStringLiteral("OR"),
                                              QStringLiteral("NOT"),  QStringLiteral("IS"),
                                              QStringLiteral("NULL"), QStringLiteral("LIKE"),
                                              QStringLiteral("IN"),   QStringLiteral("ESCAPE")};
            if (keywords.contains(up)) {
                out << up;
            } else if (up == QLatin1String("TRUE") || up == QLatin1String("FALSE")) {
                out << (up == QLatin1String("TRUE") ? QStringLiteral("1") : QStringLiteral("0"));
            } else if (up == QLatin1String("UPPER") || up == QLatin1String("LOWER")) {
                out << QStringLiteral("zv_fold");
            } else {
                // Any word not recognised above must name a column. It is remembered because the
                // star rule for text compares the token before the equals sign with it.
                out << ColumnSql(word);
                lastColumn = out.last();
            }
            continue;
        }
        static const QStringList ops{QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"),
                                     QStringLiteral("!=")};
        // Two-character operators are tried first; otherwise <= would be split into < and =, and
        // the final join would put a space between them.
        const QString two = text.mid(i, 2);
        if (ops.contains(two)) {
            out << (two == QLatin1String("!=") ? QStringLiteral("<>") : two);
            i += 2;
            continue;
        }
        if (QStringLiteral("=<>(),+-*/").contains(c)) {
            out << QString(c);
            ++i;
            continue;
        }
        bad(QStringLiteral("unexpected '%1'").arg(c));
    }
    return out.join(QLatin1Char(' '));
}
