/*
 * Connects the host's print services to the dialogs and layouts that carry them out.
 * InstallPrinting() registers the handlers once; each handler looks up the current document when
 * it is called and quietly returns if there is none or its data is not open. List printouts go
 * through TPrintDlg with a source gathered from the document and the calendar view, envelopes
 * through their own dialog, and a picture straight to the preview. The dialogs are modal locals,
 * so the references they are given need to last only for the call.
 */
#include "printing/ui/printing_section.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "printing/envelope_layout.h"
#include "printing/logging.h"
#include "printing/print_dm.h"
#include "printing/ui/print_dlg.h"
#include "printing/ui/print_envelope_dlg.h"
#include "printing/ui/print_output.h"
#include "printing/ui/print_preview_dlg.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QImage>
#include <QWidget>

namespace {

// Returns a test that reads the document's key list through a pointer, without a copy. It sees
// later changes of the selection, and the list must outlive the returned function.
std::function<bool(qint32)> selection(TDocDM &doc, TDocDM::TSelection which)
{
    const TKeyList *keys = &doc.SelectionKeys(which);
    return [keys](qint32 id) { return keys->ContainsKey(id); };
}

// The calendar view tells what it shows through dynamic properties, so that
// printing needs none of the calendar's headers.
void readCalendarView(const TZvSectionHost &host, TPrintSource &source)
{
    const QWidget *view = host.SectionView(sectCalendar);
    if (!view)
        return;
    const QDate first = view->property("zvMonthFirstDate").toDate();
    const QDate last = view->property("zvMonthLastDate").toDate();
    // A property that is not set converts to an invalid date. The range and layout are taken
    // together or not at all, so a reversed or half-set range leaves the source as it was.
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    source.CalendarFirst = first;
    source.CalendarLast = last;
    source.CalendarLayout = view->property("zvDaysLayout").toString();
}

TPrintSource printSource(TDocDM &doc, const TZvSectionHost &host)
{
    TPrintSource source;
    readCalendarView(host, source);
    source.Session = &doc.Session;
    source.Folder = doc.IdentityFolder();
    source.SelectedAddress = selection(doc, TDocDM::selAddress);
    source.SelectedSafe = selection(doc, TDocDM::selSafe);
    // The group id is read only while there is a current row; otherwise the source keeps its
    // default.
    if (doc.Groups.Active() && !doc.Groups.Eof())
        source.GroupId = doc.Groups.FieldByName(QStringLiteral("group_id")).AsInteger();
    source.SafePassword = doc.Descriptor().DBPassword();
    return source;
}

void printSection(TZvSectionHost &host, int code)
{
    TDocDM *doc = DocDM();
    // Settings are required here because the dialog takes them by reference.
    if (!doc || !host.DataOpen() || !doc->Settings)
        return;
    TPrintDlg dialog(code, *doc->Settings, printSource(*doc, host), host.MainWindow());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Day and work-week views are drawn by the calendar itself, so only the dialog's arguments are
    // passed on; everything else is printed from the accepted dialog.
    if (dialog.PrintsDaysView())
        host.RequestService(zv::service::PrintDays, dialog.PrintDaysArguments());
    else
        dialog.RunReport(false);
}

void printEnvelopes(TZvSectionHost &host)
{
    TDocDM *doc = DocDM();
    if (!doc || !host.DataOpen())
        return;
    // The values follow the field order of TSource. Without settings the return address just
    // starts empty, so envelopes can be printed all the same.
    TPrintEnvelopeDlg::TSource source{&doc->Session, doc->IdentityFolder(),
                                      selection(*doc, TDocDM::selAddress),
                                      doc->Settings ? doc->Settings->UserAddress : QStringList()};
    TPrintEnvelopeDlg dialog(std::move(source), host.MainWindow());
    if (dialog.exec() == QDialog::Accepted)
        dialog.RunEnvelopes(false);
}

void printPicture(TZvSectionHost &host, const QStringList &arguments)
{
    TDocDM *doc = DocDM();
    if (!doc || !host.DataOpen() || arguments.isEmpty())
        return;
    try {
        TPrintDM dm(doc->Session, doc->IdentityFolder());
        // The first argument is the address id in text form. Data that cannot be decoded as an
        // image gives a null QImage, and the request ends without a message.
        const QImage picture = QImage::fromData(dm.AddressPicture(arguments.first().toInt()));
        if (picture.isNull())
            return;
        std::unique_ptr<zv::print::TReport> report = TPictureLayout::Build(picture);
        TPrintPreviewDlg preview(*report, host.MainWindow());
        preview.PrintAction = [&] { zv::print::PrintReport(*report, &preview); };
        preview.exec();
    } catch (const zv::Error &e) {
        qCWarning(zvLogPrinting) << "the picture could not be printed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

} // namespace

// The handlers keep a reference to the host, so the host must live as long as they can be called.
void InstallPrinting(TZvSectionHost &host)
{
    const std::pair<QLatin1String, int> entries[] = {
        {zv::service::PrintCalendar, pcCalendar},
        {zv::service::PrintTasks, pcTasks},
        {zv::service::PrintAnniversaries, pcAnnivers},
        {zv::service::PrintAddressBook, pcAddressBook},
        {zv::service::PrintGroupMembers, pcGroups},
        {zv::service::PrintNotes, pcNotes},
        {zv::service::PrintSafe, pcSafe},
    };
    // The code is copied into each handler because the table is a local that is gone once this
    // function returns.
    for (const auto &[name, code] : entries)
        host.RegisterService(name, [&host, code = code](const QStringList &) { printSection(host, code); });
    host.RegisterService(zv::service::PrintEnvelopes, [&host](const QStringList &) { printEnvelopes(host); });
    host.RegisterService(zv::service::PrintPicture,
                         [&host](const QStringList &arguments) { printPicture(host, arguments); });
}
