#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TZvSettings;

// Pages a section brings to the settings dialog ("Ustawienia"). The dialog
// holds an empty page under each name of a registration and builds the
// section's pages the first time one of them comes to the front, so pages
// never shown are neither built nor saved: they keep what is stored.
class TZvOptionsPages
{
public:
    virtual ~TZvOptionsPages();
    // Once, right after they were built.
    virtual void Load(const TZvSettings &settings) = 0;
    // OK: what the pages show goes back into the settings.
    virtual void Save(TZvSettings &settings) = 0;
    // One of the pages came to the front / is about to leave it.
    virtual void Enter(QWidget * /*page*/) {}
    virtual void Leave(QWidget * /*page*/) {}
    // The dialog closed: its table edits were kept (accepted) or undone.
    virtual void Finish(bool /*accepted*/) {}
};

// What the factory of a registration gets.
struct TZvOptionsPageContext
{
    QWidget *Dialog = nullptr;
    // The dialog's pages the registration names, in its order, each emptied,
    // with a vertical layout to fill.
    QList<QWidget *> Pages;
    // The program folder (pictures, catalogues), with its trailing '/'.
    QString ProgramFolder;
    // Brings a page of the dialog to the front, by its object name.
    std::function<void(const QString &page)> ShowPage;
};

using TZvOptionsPagesFactory =
    std::function<std::unique_ptr<TZvOptionsPages>(const TZvOptionsPageContext &context)>;

struct TZvOptionsPagesEntry
{
    // The dialog's pages the section fills ("MsgSign", "WhiteList", ...).
    QStringList PageNames;
    TZvOptionsPagesFactory Factory;
    // Before the dialog shows and after it closed (its table edits kept or
    // undone), whether the pages were built or not: what may fail (a table
    // the password does not open) stops the dialog before its event loop.
    std::function<void()> Prepare;
    std::function<void()> Release;
};

// Empties a page of the dialog and puts `content` in its place.
void ReplaceOptionsPage(QWidget *page, QWidget *content);

// Everything the sections registered for the dialog: pages, and the dialogs
// that the dialog's own pages open by name (zv::options::SmsGateway), with
// the settings dialog as their owner.
struct TZvOptionsExtensions
{
    QList<TZvOptionsPagesEntry> Pages;
    QMap<QString, std::function<void(QWidget *owner)>> Dialogs;
};

namespace zv::options {
// The SMS gateway's account dialog, opened from the "SMS" page.
inline const QString SmsGateway = QStringLiteral("SmsGateway");
} // namespace zv::options
