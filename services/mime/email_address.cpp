/*
 * Splits the text of an address header into name and address pairs and builds such text again.
 * SetAddressText cuts the text at separators that lie outside quotes and comments and hands each
 * piece to the SetText of a new item, which sorts its characters into name and address. Both are
 * scanners that eat a working copy from the left and choose the next delimiters from what they
 * have seen so far. Going back, GetAddressText joins the GetText results of the items, where names
 * with special characters are quoted.
 */
#include "services/mime/email_address.h"

#include "foundation/text_utils.h"

namespace {

// The dot is not in the set, so GetAddressForm has to allow it by itself. Letters beyond ASCII
// fail too, which is why a name with an accent comes out in quotes.
bool isAddressChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '_':
    case '{':
    case '|':
    case '}':
    case '~':
    case '`':
        return true;
    default:
        return false;
    }
}

bool isNameChar(QChar c) { return c == u' ' || isAddressChar(c); }

QString trimmedLeft(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && s.at(b).unicode() <= ' ')
        ++b;
    return s.mid(b);
}

qsizetype firstOf(const QString &s, const char *delims, qsizetype from = 0)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        for (const char *d = delims; *d; ++d)
            if (u == static_cast<unsigned char>(*d))
                return i;
    }
    return -1;
}

QString quoted(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// A single-line value: line breaks become blanks, NUL goes.
QString singleLine(const QString &s, bool dropBreaks)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == u'\r' || c == u'\n') {
            if (!dropBreaks)
                out += u' ';
        } else if (c != QChar(0)) {
            out += c;
        }
    }
    return out;
}

bool needsClean(const QString &s)
{
    for (const QChar c : s)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    return false;
}

} // namespace

void TIdEMailAddressItem::SetAddress(const QString &value)
{
    FAddress = needsClean(value) ? singleLine(value, true) : value;
}

// Breaks turn into blanks here, which keeps the words of a folded name apart; SetAddress drops
// them instead.
void TIdEMailAddressItem::SetName(const QString &value)
{
    FName = needsClean(value) ? singleLine(value, false) : value;
}

QString TIdEMailAddressItem::Domain() const
{
    // The last @ counts, because a quoted user part may hold one itself.
    const qsizetype at = FAddress.lastIndexOf(u'@');
    return at < 0 ? QString() : FAddress.mid(at + 1);
}

void TIdEMailAddressItem::SetDomain(const QString &value)
{
    const qsizetype at = FAddress.indexOf(u'@');
    SetAddress((at < 0 ? FAddress : FAddress.left(at)) + u'@' + value);
}

QString TIdEMailAddressItem::User() const
{
    const qsizetype at = FAddress.lastIndexOf(u'@');
    return at < 0 ? QString() : FAddress.left(at);
}

void TIdEMailAddressItem::SetUser(const QString &value)
{
    const qsizetype at = FAddress.indexOf(u'@');
    SetAddress(value + u'@' + (at < 0 ? FAddress : FAddress.mid(at + 1)));
}

void TIdEMailAddressItem::Assign(const TIdEMailAddressItem &other)
{
    FAddress = other.FAddress;
    FName = other.FName;
}

QString TIdEMailAddressItem::GetAddressForm() const
{
    // An item with a name but no address still needs the brackets, as a lone word such as Joe
    // would be read back as the address.
    if (FAddress.isEmpty())
        return FName.isEmpty() ? QString() : QStringLiteral("<>");
    const qsizetype at = FAddress.lastIndexOf(u'@');
    const QString user = at < 0 ? FAddress : FAddress.left(at);
    const QString domain = at < 0 ? QString() : FAddress.mid(at);
    qsizetype special = -1;
    for (qsizetype i = 0; i < user.size(); ++i)
        if (!isAddressChar(user.at(i))) {
            special = i;
            break;
        }
    // A dot is normal in a user part, so john.doe@host stays bare, while john doe@host becomes
    // <"john doe"@host>. The quoted form gets its brackets even without a name.
    if (special < 0 || user.at(special) == u'.')
        return FName.isEmpty() ? user + domain : u'<' + user + domain + u'>';
    return u'<' + quoted(user) + domain + u'>';
}

QString TIdEMailAddressItem::GetText() const
{
    if (FName.isEmpty() || FName.compare(FAddress, Qt::CaseInsensitive) == 0)
        return GetAddressForm();
    bool plain = true;
    for (const QChar c : FName)
        if (!isNameChar(c)) {
            plain = false;
            break;
        }
    // Quotes keep a name such as Doe, Joe in one piece, since the comma could otherwise be read as
    // a separator in a list.
    return (plain ? FName : quoted(FName)) + u' ' + GetAddressForm();
}

void TIdEMailAddressItem::SetText(const QString &text)
{
    QString address, name;
    const QString value = TrimBlanks(text);
    if (value.isEmpty()) {
        FAddress.clear();
        FName.clear();
        return;
    }
    // r is the text still to read and p the next delimiter in it. Each case removes at least the
    // text up to that delimiter, so the loop must come to an end. With "Doe, Joe" <joe@host> the
    // quotes yield the name, < switches to the address, @ takes joe@ and > adds host.
    QString r = value;
    bool inAddress = false, bracketSeen = false, inQuote = false, atSeen = false;
    int depth = 0;
    // When the text has a <, an @ in the first word belongs to the display name and is not looked
    // for yet: joe@host <a@b> gives the name joe@host and the address a@b.
    qsizetype p = firstOf(r, value.contains(u'<') ? "(\"< \t" : "(\" @\t");
    if (p < 0) {
        SetAddress(value);
        FName.clear();
        return;
    }
    bool stop = false;
    while (p >= 0 && !stop) {
        const char16_t c = r.at(p).unicode();
        switch (c) {
        case ' ':
        case '\t':
            if (p == 0) {
                r.remove(0, 1);
            } else {
                if (atSeen)
                    address += TrimBlanks(r.left(p));
                else
                    name += r.left(p + 1);
                r.remove(0, p + 1);
            }
            break;
        case '"':
            if (inQuote) {
                (bracketSeen ? address : name) += TrimBlanks(r.left(p));
                r.remove(0, p + 1);
                inQuote = false;
            } else {
                name += r.left(p);
                r.remove(0, p + 1);
                inQuote = true;
            }
            break;
        case '(':
            ++depth;
            if (p == 0) {
                r.remove(0, 1);
            } else {
                if (inAddress)
                    address += TrimBlanks(r.left(p));
                else if (depth == 1)
                    name += r.left(p);
                r.remove(0, p + 1);
            }
            break;
        // The text before the closing bracket is comment and is dropped. This character is
        // searched for only while depth is above 0, so depth cannot go negative.
        case ')':
            --depth;
            r.remove(0, p + 1);
            break;
        case '.':
            if (bracketSeen) {
                address += TrimBlanks(r.left(p)) + u'.';
                r = trimmedLeft(r.mid(p + 1));
            } else {
                address += r.left(p + 1);
                r.remove(0, p + 1);
            }
            break;
        case '<':
            if (p > 0)
                name += r.left(p);
            name = TrimBlanks(name);
            bracketSeen = inAddress = true;
            r.remove(0, p + 1);
            break;
        // bracketSeen stays set, so an @ in text after the bracket goes to the name and cannot
        // start a second address.
        case '>':
            inAddress = atSeen = false;
            address += TrimBlanks(r.left(p));
            r.remove(0, p + 1);
            break;
        case '@':
            atSeen = true;
            if (inAddress) {
                address += r.left(p + 1);
                r.remove(0, p + 1);
            } else if (bracketSeen) {
                name += r;
                r.clear();
                stop = true;
            } else {
                inAddress = true;
                address += r.left(p + 1);
                r.remove(0, p + 1);
            }
            break;
        // The character after the backslash is never read as a delimiter, so \" does not close a
        // quote and \) does not close a comment.
        case '\\':
            if (inQuote)
                (inAddress ? address : name) += r.left(p) + r.mid(p + 1, 1);
            r.remove(0, p + 2);
            break;
        default:
            break;
        }
        if (stop)
            break;
        // The order of the tests is the precedence: a comment hides quotes, quotes hide the rest,
        // and only then does the address state count.
        const char *delims;
        if (depth > 0)
            delims = "()\\";
        else if (inQuote)
            delims = "\"\\";
        else if (atSeen)
            delims = bracketSeen ? ".>(" : ".( ";
        else if (inAddress)
            delims = "\"(@>";
        else
            delims = "(\"< @\t";
        p = firstOf(r, delims);
    }
    if (!stop && inAddress && !bracketSeen)
        address += TrimBlanks(r);
    SetAddress(address);
    SetName(name);
}

// ---------------------------------------------------------------------------

TIdEMailAddressItem *TIdEMailAddressList::Add()
{
    // The list owns the item. The pointer stays valid while more items are added, until Delete,
    // Clear or a new SetAddressText destroys the item.
    FItems.push_back(std::make_unique<TIdEMailAddressItem>(this));
    return FItems.back().get();
}

void TIdEMailAddressList::Delete(int index)
{
    if (index >= 0 && index < Count())
        FItems.erase(FItems.begin() + index);
}

void TIdEMailAddressList::AddItems(const TIdEMailAddressList *other)
{
    // Adding a list to itself would grow the vector while it is walked, so this is refused.
    if (!other || other == this)
        return;
    for (const auto &item : other->FItems)
        Add()->Assign(*item);
}

void TIdEMailAddressList::Assign(const TIdEMailAddressList &other)
{
    if (&other == this)
        return;
    Clear();
    AddItems(&other);
}

QString TIdEMailAddressList::GetAddressText() const
{
    QStringList texts;
    for (const auto &item : FItems)
        texts << item->GetText();
    return texts.join(QStringLiteral(", "));
}

void TIdEMailAddressList::SetAddressText(const QString &text)
{
    Clear();
    if (TrimBlanks(text).isEmpty())
        return;
    QString v = text;
    QString a;
    bool inQuote = false;
    int depth = 0;
    const char *const outer = ":;(\", \t";
    qsizetype p = firstOf(v, outer);
    // A comma before the first @ is taken as part of a name: in Doe, Joe <joe@host> the search
    // starts again behind the @, finds nothing, and the whole text becomes one item.
    if (p >= 0 && v.at(p) == u',') {
        const qsizetype at = v.indexOf(u'@');
        if (at >= 0 && p < at)
            p = firstOf(v, outer, at + 1);
    }
    if (p < 0) {
        Add()->SetText(trimmedLeft(v));
        return;
    }
    // Removes the item just added when nothing came out of it, so a@x,,b@y gives two items, not
    // three.
    auto dropIfEmpty = [this]() {
        const QString t = TrimBlanks(FItems.back()->GetText());
        if (t.isEmpty() || t == QLatin1String("<>"))
            FItems.pop_back();
    };
    while (p >= 0) {
        const char16_t c = v.at(p).unicode();
        switch (c) {
        case ' ':
        case '\t':
            a += v.left(p + 1);
            v.remove(0, p + 1);
            break;
        case '"':
            a += v.left(p + 1);
            v.remove(0, p + 1);
            inQuote = !inQuote;
            break;
        case '(':
        case ')':
            a += v.left(p + 1);
            v.remove(0, p + 1);
            depth += c == '(' ? 1 : -1;
            break;
        case ',':
            a += v.left(p);
            Add()->SetText(a);
            dropIfEmpty();
            a.clear();
            v.remove(0, p + 1);
            break;
        // What stands before a colon is a group label and is dropped: Team: a@x, b@y; gives two
        // items.
        case ':':
            v.remove(0, p + 1);
            a.clear();
            break;
        case ';':
            a += v.left(p);
            if (!TrimBlanks(a).isEmpty()) {
                Add()->SetText(trimmedLeft(a));
                a.clear();
            }
            v.remove(0, p + 1);
            break;
        case '\\':
            a += v.left(p + 2);
            v.remove(0, p + 2);
            break;
        default:
            break;
        }
        const char *delims = depth > 0 ? "(\\)" : inQuote ? "\"\\" : outer;
        p = firstOf(v, delims);
    }
    if (TrimBlanks(a).isEmpty() && TrimBlanks(v).isEmpty())
        return;
    a += v;
    Add()->SetText(trimmedLeft(a));
    dropIfEmpty();
}
