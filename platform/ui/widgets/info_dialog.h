#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class TInfoForm;
}
namespace zv::ui {
class BooleanStore;
}

// The small form of a notice or question with a "do not ask next time" box.
class TInfoForm : public QDialog
{
public:
    explicit TInfoForm(QWidget *owner = nullptr);
    ~TInfoForm() override;

    Ui::TInfoForm &Controls() { return *FUi; }
    int HelpContext() const { return FHelpContext; }
    // "Pomoc" is enabled only with a topic.
    void SetHelpContext(int topic);

private:
    std::unique_ptr<Ui::TInfoForm> FUi;
    int FHelpContext = 0;
};

enum class TZvMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// A notice or question that remembers the answer to its "do not ask next time"
// box under AppStoragePath + its object name. Callers test ShowNextTime before
// running Execute.
class TZvInfoDialog : public QObject
{
public:
    explicit TZvInfoDialog(const QString &name, QObject *owner = nullptr);

    // Without a storage the answer lives in the object and is lost at exit.
    zv::ui::BooleanStore *AppStorage() const { return FAppStorage; }
    void SetAppStorage(zv::ui::BooleanStore *storage) { FAppStorage = storage; }
    const QString &AppStoragePath() const { return FAppStoragePath; }
    void SetAppStoragePath(const QString &path) { FAppStoragePath = path; }
    TZvMsgDlgType DialogType() const { return FDialogType; }
    void SetDialogType(TZvMsgDlgType type) { FDialogType = type; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int topic) { FHelpContext = topic; }
    const QString &Info() const { return FInfo; }
    void SetInfo(const QString &info) { FInfo = info; }
    QWidget *ParentHandle() const { return FParentHandle; }
    void SetParentHandle(QWidget *owner) { FParentHandle = owner; }
    const QString &Prompt() const { return FPrompt; }
    void SetPrompt(const QString &prompt) { FPrompt = prompt; }
    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &title) { FTitle = title; }

    bool GetShowNextTime() const;
    void SetShowNextTime(bool value);
    // The stored path: AppStoragePath + the object name.
    QString StoragePath() const;

    // Shows the form modally; true when closed with OK. The box's answer is
    // kept whatever closed the form.
    bool Execute();

    // Picture file (in the program's Images folder) of a dialog type; empty
    // for Custom.
    static QString IconFileName(TZvMsgDlgType type);

private:
    zv::ui::BooleanStore *FAppStorage = nullptr;
    QString FAppStoragePath;
    TZvMsgDlgType FDialogType = TZvMsgDlgType::Information;
    int FHelpContext = 0;
    QString FInfo;
    QPointer<QWidget> FParentHandle;
    QString FPrompt;
    bool FShowNextTime = true;
    QString FTitle;
};
