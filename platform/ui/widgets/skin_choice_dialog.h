#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TSelectSkinDlg;
}

// The skin choice ("Motywy"): a list of skins with a preview. "Zastosuj"
// asks the main window to apply the selected skin at once (applyRequested);
// after OK the main window applies the selection when it differs from the
// current skin.
class TSelectSkinDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectSkinDlg(QWidget *parent = nullptr);
    ~TSelectSkinDlg() override;

    // The subfolders of program folder + "Skins/" that hold a "Skin.ini".
    static QStringList ListSkins(const QString &programFolder);

    // Where the skins' previews are read from.
    void SetProgramFolder(const QString &folder);
    void SetSkins(const QStringList &names);
    // The skin in use ("SkinName"); selected when the dialog is shown.
    void SetCurrentSkin(const QString &name) { FCurrentSkin = name; }
    // The selected skin; empty when none is.
    QString SelectedSkin() const;

signals:
    // "Zastosuj" with a skin selected, while the busy cursor shows.
    void applyRequested(const QString &skinName);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowPreview();
    void ApplyBtnClick();

    std::unique_ptr<Ui::TSelectSkinDlg> ui;
    QString FProgramFolder;
    QString FCurrentSkin;
};
