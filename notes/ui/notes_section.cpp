/*
 * Registers a factory that builds the notes form inside a section view and connects the host's
 * commit, menu, toolbar and go-to hooks to it.
 */
#include "notes/ui/notes_section.h"

#include "datastore/doc_dm.h"
#include "notes/ui/notes_form.h"
#include "services/sections/form_section_view.h"
#include "services/sections/section_host.h"

void InstallNotesSection(TZvSectionHost &host)
{
    host.RegisterSectionView(sectNotes, [](QWidget *parent) -> QWidget * {
        TDocDM &dm = *DocDM();
        auto *view = new TFormSectionView(parent, dm.DataSource(QStringLiteral("SelNotes")));
        auto *form = view->SetForm(new TNotesForm(dm, view));
        // The lambdas keep a bare form pointer; the form was built as a child of this view.
        view->Commit = [form] { return form->CommitPendingEdits(); };
        view->Menus = {form->NoteMenu};
        view->ToolbarActions = {{QStringLiteral("Action1"), form->NewNote},
                                {QStringLiteral("Del"), form->DelNote}};
        view->Goto = [form](qint64 id) { return form->GotoNote(qint32(id)); };
        return view;
    });
}
