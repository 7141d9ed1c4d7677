/*
 * Carries one field's value between a dataset and a control. Changes of source, dataset or field
 * name lead to Reset(), which looks the field up again and shows it through FAccess. In the other
 * direction the control calls Changed(), which opens the record for editing and sets FModified;
 * UpdateRecord() then stores the value when the focus leaves or before a post. FModified marks a
 * value not yet stored, FShowing a display in progress, so that showing a value is not taken for
 * typing.
 */
#include "platform/ui/widgets/field_binding.h"

#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/logging.h"

#include <QEvent>
#include <QTimer>

TZvFieldBinding::TZvFieldBinding(QWidget *control, Access access)
    : QObject(control), FControl(control), FAccess(std::move(access))
{
    control->installEventFilter(this);
}

TZvFieldBinding::~TZvFieldBinding()
{
    detach();
    unwatchSource();
}

void TZvFieldBinding::SetDataSource(TZvDataSource *source)
{
    // The old hooks come off before FSource is overwritten, because unwatchSource() finds them
    // through it.
    detach();
    unwatchSource();
    FSource = source;
    watchSource();
    attach();
    Reset();
}

// The binding follows its source to whatever dataset it is pointed at.
void TZvFieldBinding::watchSource()
{
    if (!FSource)
        return;
    FReplaced = FSource->DataSetReplaced.Add([this](TZvDataSource &) {
        detach();
        attach();
        Reset();
    });
    FDestroying = FSource->Destroying.Add([this](TZvDataSource &) {
        detach();
        unwatchSource();
        FSource = nullptr;
        Reset();
    });
}

// FSource itself stays set; clearing or replacing it is left to the caller.
void TZvFieldBinding::unwatchSource()
{
    if (!FSource)
        return;
    FSource->DataSetReplaced.Remove(FReplaced);
    FSource->Destroying.Remove(FDestroying);
}

void TZvFieldBinding::SetDataField(const QString &name)
{
    FFieldName = name;
    Reset();
}

void TZvFieldBinding::attach()
{
    FLinked = FSource ? FSource->DataSet() : nullptr;
    if (!FLinked)
        return;
    FLinked->AddLink(this);
    // Posting (also by leaving the row) takes the pending value first.
    FBeforePost = FLinked->BeforePost.Add([this](TZvDataSet &) { UpdateRecord(); });
}

void TZvFieldBinding::DataSetDestroyed()
{
    // Cleared before Reset(), so that Field() yields nullptr and the control is emptied.
    FLinked = nullptr; // its events go with it
    Reset();
}

void TZvFieldBinding::detach()
{
    if (!FLinked)
        return;
    FLinked->RemoveLink(this);
    FLinked->BeforePost.Remove(FBeforePost);
    FLinked = nullptr;
}

TZvField *TZvFieldBinding::Field() const
{
    if (!FLinked || !FLinked->Active() || FFieldName.isEmpty())
        return nullptr;
    return FLinked->FindField(FFieldName);
}

void TZvFieldBinding::SetReadOnly(bool value)
{
    FReadOnly = value;
    applyReadOnly();
}

void TZvFieldBinding::applyReadOnly()
{
    TZvField *f = Field();
    // A field that is not null implies a linked dataset, so FLinked is not dereferenced while
    // null.
    const bool readOnly = FReadOnly || !f || !f->CanModify() || !FLinked->CanModify();
    if (FAccess.setReadOnly)
        FAccess.setReadOnly(readOnly);
}

void TZvFieldBinding::Reset()
{
    FModified = false;
    if (!FControl)
        return;
    FShowing = true;
    auto done = qScopeGuard([this] { FShowing = false; });
    TZvField *f = Field();
    // A record being inserted counts as a row even while the dataset is empty.
    const bool hasRow = f && (FLinked->State() == dsInsert || !FLinked->IsEmpty());
    try {
        FAccess.show(hasRow ? f : nullptr);
    } catch (const std::exception &) {
        qCWarning(zvLogWidgets) << "showing field" << FFieldName << "failed:" << zv::currentExceptionText();
        FAccess.show(nullptr);
    }
    applyReadOnly();
}

void TZvFieldBinding::RecordChanged(TZvField *field)
{
    // A value set from code shows at once; the control's own writes do not
    // come back to it.
    if (!FModified && (!field || field->FieldName().compare(FFieldName, Qt::CaseInsensitive) == 0))
        Reset();
}

bool TZvFieldBinding::Changed()
{
    // Filling the control in Reset() may call back here; that must not put the dataset in edit
    // state.
    if (FShowing)
        return true;
    TZvField *f = Field();
    try {
        if (!f || FReadOnly || !f->CanModify())
            throw zv::Error(0, QStringLiteral("The field cannot be modified"));
        if (FLinked->State() != dsEdit && FLinked->State() != dsInsert)
            FLinked->Edit();
    } catch (const std::exception &) {
        qCDebug(zvLogWidgets) << "editing field" << FFieldName << "refused:" << zv::currentExceptionText();
        Reset();
        return false;
    }
    // Set after Edit(), since a Reset() run during that call would clear it.
    FModified = true;
    return true;
}

void TZvFieldBinding::UpdateRecord()
{
    if (!FModified)
        return;
    TZvField *f = Field();
    if (!f)
        return;
    // FModified stays set during the write, so RecordChanged() does not redisplay the field, and
    // when the write throws the value is still pending.
    FAccess.store(*f);
    FModified = false;
}

bool TZvFieldBinding::leave()
{
    try {
        // OnExit finds the field already written; when the write throws, it is not called.
        UpdateRecord();
        if (OnExit)
            OnExit(*FControl);
        return true;
    } catch (const std::exception &) {
        const QString text = zv::currentExceptionText();
        qCDebug(zvLogWidgets) << "leaving the control of" << FFieldName << "refused:" << text;
        emit exitRefused(text);
        zv::ui::messageBox(text, zv::ui::Icon::Warning);
        return false;
    }
}

bool TZvFieldBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FControl && event->type() == QEvent::FocusOut && FLinked && FLinked->Active()) {
        if (!leave()) {
            // Back into the control once the focus change has finished.
            QTimer::singleShot(0, FControl, [c = FControl] {
                if (c)
                    c->setFocus(Qt::OtherFocusReason);
            });
        }
    }
    // The control still gets its focus event after a refusal; the timer brings the focus back
    // later.
    return QObject::eventFilter(watched, event);
}
