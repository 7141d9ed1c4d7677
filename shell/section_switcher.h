#pragma once

#include "foundation/zv_types.h"
#include "services/sections/section_view.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TSectionFrame;
class TZvDataSource;
class TZvSettings;

// The ten sections of the main window: which one is in front, their views
// (made from the factories the install entries registered when a section is
// first shown, freed when it is closed), whether the section in front may be
// left, the section bar and menu, the menus and tool-bar buttons the view in
// front brings along, and the navigation actions on its data.
class TZvSectionSwitcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int SectionCount = int(sectSMS) + 1;

    TZvSectionSwitcher(TSectionFrame &frame, const TZvSettings &settings, QObject *parent = nullptr);
    ~TZvSectionSwitcher() override;

    TZarvoSection Current() const { return FCurrent; }
    bool IsOpen(TZarvoSection S) const;
    // The view of a section while it exists.
    QWidget *SectionView(TZarvoSection S) const;
    void SetViewFactory(TZarvoSection S, TSectionViewFactory factory);

    void SwitchSection(TZarvoSection S, bool Show);
    // Any value but a section number returns false and changes nothing.
    bool ShowSection(int Section);
    void ShowSectionExecute(TZarvoSection S);
    void LeaveSection();
    bool CanLeaveSection(bool CloseEditors);
    void CloseAllSections();
    // Frees the views still there (the window's end).
    void DeleteViews();
    void MarkCurrentSection();

    void BindNavigator(TZvDataSource *DataSource);
    // The navigation actions on the bound data source.
    void Navigate(QAction *action);

    void BuildSectionBar();
    void BuildSectionMenu();
    void EmptySectionChoice();
    // The tool-bar buttons of the section in front.
    void UpdateSectionToolbar();

signals:
    // A section came to the front.
    void sectionShown(int section);

private:
    QWidget *CreateSectionView(TZarvoSection S);
    TZvDataSource *SectionMainSource(TZarvoSection S) const;
    void ToggleSectionData(TZarvoSection S, bool Show);
    bool AskSafePassword();
    // With no safe hot key on, offers to set them up in the settings.
    void OfferSafeHotKeys();
    void DetachSectionForm(QWidget *View);
    void EmbedSectionForm(QWidget *View);
    void UpdateRecordCount();
    // One update after the current burst of dataset notifications.
    void ScheduleRecordCount();
    // What the section in front added to the menu bar, taken away when it
    // leaves.
    void MergeSectionMenus(QWidget *View);
    void UnmergeSectionMenus();

    TSectionFrame &FFrame;
    const TZvSettings &FSettings;
    TZarvoSection FCurrent = sectSummary;
    std::array<bool, SectionCount> FOpen{};
    std::array<QPointer<QWidget>, SectionCount> FViews;
    std::array<TSectionViewFactory, SectionCount> FViewFactories;
    TZvDataSource *FNavigatorSource = nullptr;
    // Follows the bound dataset's current row for the navigation actions.
    class NavigatorLink;
    std::unique_ptr<NavigatorLink> FNavigatorLink;
    bool FRecordCountPending = false;
    QList<QPointer<QAction>> FMergedMenuItems;
    // The window's own items a view's item of the same name stands in for
    // while the view is in front, with the item each stood before.
    struct ReplacedMenuItem
    {
        QPointer<QMenu> menu;
        QPointer<QAction> item, before;
        bool keptForShortcut = false;
    };
    QList<ReplacedMenuItem> FReplacedMenuItems;
};
