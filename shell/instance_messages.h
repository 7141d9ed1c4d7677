#pragma once

#include <QString>

// Names of the messages other processes send to the running copy. They are the
// names of the single-instance protocol and must not change.
namespace zv::shell::msg {

inline const QString kInstanceName = QStringLiteral("Zarvo Tessarium");

inline const QString kClose = QStringLiteral("Zarvo Tessarium Close");
inline const QString kRestore = QStringLiteral("Zarvo Tessarium Restore");
inline const QString kRepair = QStringLiteral("Zarvo Tessarium Repair");
inline const QString kInbox = QStringLiteral("Zarvo Tessarium Inbox");
inline const QString kCalendar = QStringLiteral("Zarvo Tessarium Calendar");
inline const QString kAddress = QStringLiteral("Zarvo Tessarium Address");

// Copy-data requests.
inline const QString kDial = QStringLiteral("Zarvo Tessarium Dial");
inline const QString kSMS = QStringLiteral("Zarvo Tessarium SMS");
inline const QString kMailto = QStringLiteral("Zarvo Tessarium Mailto");
inline const QString kSendAttachment = QStringLiteral("Zarvo Tessarium Send Attachment");
// The shell's commands for the running copy, one "[Open "file"]" a line.
inline const QString kShellCommand = QStringLiteral("Zarvo Tessarium ShellCmdInterface");
inline const QString kMAPISendMail = QStringLiteral("MAPISendMail");

// Simple-MAPI result codes of "MAPISendMail".
constexpr int kSuccessSuccess = 0;
constexpr int kMapiELoginFailure = 3;

} // namespace zv::shell::msg
