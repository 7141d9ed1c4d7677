/*
 * Holds the order and look of the section bar's entries and moves them to and from the settings
 * storage. Save and Load both switch the storage to the list's own path and put the previous one
 * back on leaving. Load first reads and checks every position, then changes the entries, so a
 * rejected arrangement alters nothing. CreateDefaultSections fills the list that Load can then
 * rewrite, since Load adds no entries.
 */
#include "shell/section_list.h"

#include "foundation/app_storage.h"
#include "shell/logging.h"

#include <QScopeGuard>

#include <array>
#include <optional>
#include <utility>

namespace {

// Relies on sectSMS being the last section; the caption table and the range checks take their size
// from it.
constexpr int SectionCount = int(sectSMS) + 1;

QString key(const char *name, int position) { return QLatin1String(name) + QString::number(position); }

struct StoredSection
{
    TZarvoSection type;
    QString caption;
    bool visible;
    int imageIndex;
};

} // namespace

int TSectionList::Add(TSection *Section)
{
    FItems.push_back(Section);
    return GetCount() - 1;
}

void TSectionList::Exchange(int Index1, int Index2)
{
    // at() throws on a bad index before anything is swapped.
    std::swap(FItems.at(size_t(Index1)), FItems.at(size_t(Index2)));
}

void TSectionList::Save()
{
    if (!FAppStorage)
        return;
    const QString previous = FAppStorage->Path();
    // Restores the path on every way out, the early returns in Load and exceptions included.
    const auto restore = qScopeGuard([&] { FAppStorage->SetPath(previous); });
    FAppStorage->SetPath(FAppStoragePath);
    for (int n = 0; n < GetCount(); ++n) {
        const TSection &s = *FItems[size_t(n)];
        FAppStorage->WriteInteger(key("Section", n), int(s.SectionType));
        FAppStorage->WriteString(key("Caption", n), s.Caption);
        FAppStorage->WriteBoolean(key("Visible", n), s.Visible);
        FAppStorage->WriteInteger(key("ImageIndex", n), s.ImageIndex);
    }
}

void TSectionList::Load()
{
    if (!FAppStorage)
        return;
    const QString previous = FAppStorage->Path();
    const auto restore = qScopeGuard([&] { FAppStorage->SetPath(previous); });
    FAppStorage->SetPath(FAppStoragePath);

    // An empty element marks a position with nothing stored.
    std::vector<std::optional<StoredSection>> stored(FItems.size());
    std::array<int, SectionCount> uses{};
    for (int n = 0; n < GetCount(); ++n) {
        // A position without a stored value counts with its present section. If position 1 holds
        // section 1 and only "Section0" is stored, as 1, section 1 is used twice and the
        // arrangement is dropped.
        TZarvoSection type = FItems[size_t(n)]->SectionType;
        if (FAppStorage->ValueStored(key("Section", n))) {
            const int ordinal = FAppStorage->ReadInteger(key("Section", n), 0);
            if (ordinal < 0 || ordinal >= SectionCount) {
                qCWarning(zvLogShell) << "The stored section bar names an unknown section" << ordinal
                                      << "at position" << n << "; the default arrangement stays";
                return;
            }
            type = TZarvoSection(ordinal);
            stored[size_t(n)] = StoredSection{type, FAppStorage->ReadString(key("Caption", n)),
                                              FAppStorage->ReadBoolean(key("Visible", n), true),
                                              FAppStorage->ReadInteger(key("ImageIndex", n), -1)};
        }
        // The range is tested first because an entry's own type has not been checked and serves as
        // an index here.
        if (int(type) >= 0 && int(type) < SectionCount && ++uses[size_t(type)] > 1) {
            qCWarning(zvLogShell) << "The stored section bar holds section" << int(type)
                                  << "twice; the default arrangement stays";
            return;
        }
    }
    for (size_t n = 0; n < stored.size(); ++n) {
        if (!stored[n])
            continue;
        // The object stays at its position and only its contents change, so a pointer to it may
        // stand for another section afterwards.
        TSection &s = *FItems[n];
        s.SectionType = stored[n]->type;
        s.Caption = stored[n]->caption;
        s.Visible = stored[n]->visible;
        s.ImageIndex = stored[n]->imageIndex;
    }
}

QString DefaultSectionCaption(TZarvoSection section)
{
    // Indexed by the section's number, so the order must match the enumeration.
    static const std::array<QString, SectionCount> captions = {
        QStringLiteral("Podsumowanie"), QStringLiteral("Poczta"),   QStringLiteral("Kalendarz"),
        QStringLiteral("Zadania"),      QStringLiteral("Rocznice"), QStringLiteral("Adresy"),
        QStringLiteral("Grupy"),        QStringLiteral("Notatki"),  QStringLiteral("Sejf"),
        QStringLiteral("SMS")};
    const int i = int(section);
    return i >= 0 && i < SectionCount ? captions[size_t(i)] : QString();
}

void CreateDefaultSections(TSectionList &list, QObject *owner)
{
    std::vector<TSection *> reuse;
    for (int i = 0; i < list.GetCount(); ++i)
        reuse.push_back(list.GetSection(i));
    // Only drops the pointers, which were copied to reuse above. With three entries before, those
    // become sections 0 to 2 and seven are made new.
    list.Clear();
    for (int i = 0; i < SectionCount; ++i) {
        TSection *s = size_t(i) < reuse.size() ? reuse[size_t(i)] : new TSection(owner);
        s->SectionType = TZarvoSection(i);
        s->ImageIndex = i;
        s->Visible = true;
        s->Caption = DefaultSectionCaption(TZarvoSection(i));
        list.Add(s);
    }
}
