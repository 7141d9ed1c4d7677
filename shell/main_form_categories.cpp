/*
 * Lets the user edit one of the category dictionaries and then brings the window up to date. The
 * order matters: the dialog runs first, then the active datasets refresh, and the section views
 * are told last, so that they find the new rows.
 */
#include "datastore/doc_dm.h"
#include "platform/ui/widgets/program_images.h"
#include "services/sections/section_view.h"
#include "shell/categories_dialog.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"

// The reference can be assigned to, and EditCategories then runs its dialog through the new
// function.
std::function<int(TCategoriesDlg &)> &CategoriesDialogRunner()
{
    static std::function<int(TCategoriesDlg &)> run = [](TCategoriesDlg &dialog) { return dialog.exec(); };
    return run;
}

void TZvMainForm::EditCategories(int dictionary)
{
    TDocDM *dm = Doc();
    if (!dm || !DataOpen())
        return;
    {
        // The inner block destroys the dialog before the datasets refresh.
        TCategoriesDlg dialog(*dm,
                              {&ImageLists[TZvSkinMgr::Calendar], &ImageLists[TZvSkinMgr::Contacts],
                               &ImageLists[TZvSkinMgr::Anniversaries], nullptr,
                               &ImageLists[TZvSkinMgr::Safe]},
                              zv::ui::VisibleOwner(this));
        dialog.SetDictionary(dictionary);
        CategoriesDialogRunner()(dialog);
    }
    // Every change is committed already; the tables read their rows again
    // and the open views show the new names, colours and pictures.
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm->CalCategories), static_cast<TZvDataSet *>(&dm->ContactTypes),
          static_cast<TZvDataSet *>(&dm->AnniversTypes), static_cast<TZvDataSet *>(&dm->ConnectTypes),
          static_cast<TZvDataSet *>(&dm->SafeCategories)})
        if (ds->Active())
            ds->Refresh();
    // A section without a view, or with a widget of another type, fails the cast and is passed
    // over.
    for (int i = 0; i < SectionCount; ++i)
        if (auto *view = dynamic_cast<TSectionView *>(FSwitcher->SectionView(TZarvoSection(i))))
            view->CategoriesChanged();
}
