#include "contacts/ui/contacts_section.h"

#include "contacts/contacts_services.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_form.h"
#include "contacts/ui/group_edit_dlg.h"
#include "contacts/ui/groups_form.h"
#include "contacts/ui/phone_services.h"
#include "datastore/doc_dm.h"
#include "services/sections/business_card_viewer.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QObject>
#include <QWidget>

#include <memory>

void InstallContactsSection(TZvSectionHost &host)
{
    InstallContactsServices();
    host.RegisterSectionView(sectAddress, [&host](QWidget *parent) -> QWidget * {
        auto *form = new TAddressForm(*DocDM(), host, parent);
        form->RunGroupEditor = [form](int) { return ExecuteGroupEditor(*DocDM(), form); };
        return form;
    });
    InstallGroupsView(host);
    // The viewer is global and the host is not: it goes with the host's
    // window, unless a later install has replaced it.
    auto installed = std::make_shared<int>();
    BusinessCardViewer() = [&host, installed](const QString &fileName) { ShowBusinessCard(host, fileName); };
    if (QWidget *window = host.MainWindow())
        QObject::connect(window, &QObject::destroyed, window, [current = std::weak_ptr<int>(installed)] {
            if (!current.expired())
                BusinessCardViewer() = nullptr;
        });
    RegisterPhoneServices(host);
    // The search across sections shows its hits in the address view and
    // takes the view's own filter away first.
    host.RegisterService(zv::service::ClearRecordFilter, [&host](const QStringList &) {
        if (auto *form = qobject_cast<TAddressForm *>(host.SectionView(sectAddress)))
            form->ClearRecordFilter();
    });
    host.RegisterService(zv::service::ShowAddressResults, [&host](const QStringList &) {
        if (auto *form = qobject_cast<TAddressForm *>(host.SectionView(sectAddress)))
            form->DisplayCustomExecute();
    });
}
