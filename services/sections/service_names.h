#pragma once

#include <QLatin1String>

// The names of the services the sections and the main window offer each
// other through TZvSectionHost::RegisterService / RequestService, in one
// place: a name typed wrong fails to compile instead of being logged as
// unknown at run time. The comment says who registers it and its arguments.
namespace zv::service {

// ---- the main window ----
inline constexpr QLatin1String ShowOptions{"ShowOptions"};       // {page}
inline constexpr QLatin1String EditCategories{"EditCategories"}; // {dictionary}
inline constexpr QLatin1String CheckUpdate{"CheckUpdate"};
inline constexpr QLatin1String UpdateWizard{"UpdateWizard"};

// ---- mail ----
inline constexpr QLatin1String MailCleanup{"MailCleanup"};
inline constexpr QLatin1String OpenStoredMessage{"OpenStoredMessage"};
inline constexpr QLatin1String NewMessageTo{"NewMessageTo"};
inline constexpr QLatin1String NewMessageWithFiles{"NewMessageWithFiles"};
inline constexpr QLatin1String SelectFolder{"SelectFolder"};
inline constexpr QLatin1String FillAccountFilter{"FillAccountFilter"};
inline constexpr QLatin1String ShowAllMessages{"ShowAllMessages"};
inline constexpr QLatin1String ShowMailResults{"ShowMailResults"};
inline constexpr QLatin1String PrintMessage{"PrintMessage"};
inline constexpr QLatin1String ShowUnreadMail{"ShowUnreadMail"};
inline constexpr QLatin1String RefreshMailViews{"RefreshMailViews"};

// ---- calendar ----
inline constexpr QLatin1String NewCalendarEntryFor{"NewCalendarEntryFor"}; // {kind, address ids...}
inline constexpr QLatin1String NewCalendarEntry{"NewCalendarEntry"};
inline constexpr QLatin1String PrintDays{"PrintDays"};                     // {header, copies}
inline constexpr QLatin1String ToggleTaskCompleted{"ToggleTaskCompleted"}; // {taskId}
inline constexpr QLatin1String DeleteCalendarItem{"DeleteCalendarItem"};   // {kind, id}

// ---- contacts ----
inline constexpr QLatin1String EditGroup{"EditGroup"}; // {groupId}
inline constexpr QLatin1String ClearRecordFilter{"ClearRecordFilter"};
inline constexpr QLatin1String ShowAddressResults{"ShowAddressResults"};
inline constexpr QLatin1String OpenDialer{"OpenDialer"};
inline constexpr QLatin1String SyncWizard{"SyncWizard"};

// ---- SMS ----
inline constexpr QLatin1String NewSMS{"NewSMS"};

// ---- exchange ----
inline constexpr QLatin1String ExportCsvFile{"ExportCsvFile"};
inline constexpr QLatin1String ExportICalendar{"ExportICalendar"};
inline constexpr QLatin1String ExportMailFolder{"ExportMailFolder"};
inline constexpr QLatin1String ExportVCard{"ExportVCard"};
inline constexpr QLatin1String ExportWabFile{"ExportWabFile"};

// ---- info centre ----
inline constexpr QLatin1String PrintSummary{"PrintSummary"};

// ---- printing ----
inline constexpr QLatin1String PrintCalendar{"PrintCalendar"};
inline constexpr QLatin1String PrintTasks{"PrintTasks"};
inline constexpr QLatin1String PrintAnniversaries{"PrintAnniversaries"};
inline constexpr QLatin1String PrintAddressBook{"PrintAddressBook"};
inline constexpr QLatin1String PrintGroupMembers{"PrintGroupMembers"};
inline constexpr QLatin1String PrintNotes{"PrintNotes"};
inline constexpr QLatin1String PrintSafe{"PrintSafe"};
inline constexpr QLatin1String PrintEnvelopes{"PrintEnvelopes"};
inline constexpr QLatin1String PrintPicture{"PrintPicture"};

} // namespace zv::service
