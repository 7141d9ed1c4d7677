#pragma once

#include "infocentre/feed_reader.h"
#include "platform/ui/widgets/zv_form.h"

#include <memory>

class QLineEdit;
class QPushButton;

// The editor of one news channel: a name and a feed address, with a check
// that the address gives a readable feed.
class TInfoCenterEditDlg : public TZvForm
{
    Q_OBJECT

public:
    explicit TInfoCenterEditDlg(QWidget *parent = nullptr);
    ~TInfoCenterEditDlg() override;

    QLineEdit *InfoCenterName;
    QLineEdit *InfoCenterURL;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QPushButton *VerifyBtn;
    QPushButton *HelpBtn;

    // The feed used by the check (proxy settings are copied into it).
    TRDF &Feed() { return *FFeed; }

    void VerifyBtnClick();
    void OKBtnClick();

private:
    void EditChange();
    void NameEdited(const QString &text);
    void VerifyDone(TRDF &rdf);

    std::unique_ptr<TRDF> FFeed;
};
