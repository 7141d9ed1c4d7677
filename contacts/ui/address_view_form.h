#pragma once

#include "services/formats/vcard.h"
#include "ui_address_view_form.h"

#include <QWidget>

class TDocDM;
class TZvSectionHost;

// "Wizytówka": one vCard file shown read-only as a business card, with
// "Dodaj" to add it to the address book (once per view).
class TAddressViewForm : public QWidget, public Ui::TAddressViewForm
{
    Q_OBJECT
public:
    explicit TAddressViewForm(TZvSectionHost *host = nullptr, QWidget *parent = nullptr);
    ~TAddressViewForm() override;

    static constexpr int HelpTopic = 103;
    TIdVCard VCard;
    QString FFileName;

    // Reads the first card of the file and fills the view; raises when the
    // file cannot be read.
    void ShowVCardFile(const QString &fileName);
    void AddBtnClick();

    // The page texts, one line each.
    QStringList PrivateLines();
    QStringList HomeLines();
    QStringList WorkLines();

private:
    QStringList placeLines(bool home);

    TZvSectionHost *FHost;
};
