#pragma once

#include "services/sections/section_view.h"

#include <QHash>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class TZvDataSource;

// A section's form in the main window's frame: the frame asks the form to
// finish its edits and the navigator acts on the form's main data source.
class TFormSectionView : public QWidget, public TSectionView
{
public:
    TFormSectionView(QWidget *parent, TZvDataSource *source) : QWidget(parent), FSource(source)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    template <typename Form> Form *SetForm(Form *form)
    {
        layout()->addWidget(form);
        setFocusProxy(form);
        return form;
    }
    std::function<bool()> Commit;
    bool CommitPendingEdits() override { return !Commit || Commit(); }
    // The form's menus in the main window's menu bar (SectionMenus).
    QList<QMenu *> Menus;
    QList<QMenu *> SectionMenus() override { return Menus; }
    // The form's actions on the main tool bar's section buttons, by button
    // name ("Action1" ... "Action5", "Del").
    QHash<QString, QAction *> ToolbarActions;
    QAction *ToolbarAction(const QString &name) override { return ToolbarActions.value(name); }
    // What the form does when the main window refreshes the views (after a
    // dictionary changed too) or changes the skin.
    std::function<void()> Refresh, ChangeSkin;
    void RefreshView() override
    {
        if (Refresh)
            Refresh();
    }
    void SkinChanged() override
    {
        if (ChangeSkin)
            ChangeSkin();
    }
    TZvDataSource *MainDataSource() override { return FSource; }
    // Shows the form's row with this id (the results window's go-to).
    std::function<bool(qint64 id)> Goto;
    bool GotoRecord(qint64 id, int /*kind*/) override { return Goto && Goto(id); }

private:
    TZvDataSource *FSource;
};
