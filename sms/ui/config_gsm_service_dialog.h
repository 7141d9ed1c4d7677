#pragma once

#include "ui_config_gsm_service_dialog.h"

#include <QDialog>

class TZvGSMService;

// The SMS gateway's account dialog: the API login and password. The hint
// links to the gateway's registration and API activation pages; after a
// gateway error it gives that error's text instead.
class TConfigGSMServiceDlg : public QDialog, public Ui::TConfigGSMServiceDlg
{
public:
    static constexpr int HelpContext = 57;

    explicit TConfigGSMServiceDlg(QWidget *parent = nullptr);

    // The gateway's stored credentials and, when its ErrorCode is not 0,
    // that code's text in place of the hint.
    void Prepare(TZvGSMService &gate);
    // Takes what was typed and stores it through the gateway.
    void Store(TZvGSMService &gate) const;

    static QString HintText();
};

// TZvGSMService.EditCredentials: the dialog, modal; true (and the
// credentials stored) when confirmed. Without an owner the dialog is a
// window of its own with its own task-bar button.
bool EditGsmCredentials(TZvGSMService &gate, QWidget *owner = nullptr);
