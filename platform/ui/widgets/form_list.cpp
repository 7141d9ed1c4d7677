/*
 * Keeps windows it does not own in a list that shrinks through Remove() or a window's destroyed
 * signal; CloseAll() takes that shrinking as proof that a window is gone.
 */
#include "platform/ui/widgets/form_list.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

TFormList::TFormList(QObject *parent) : QObject(parent) {}

TFormList::~TFormList()
{
    for (QWidget *w : FItems)
        disconnect(w, nullptr, this, nullptr);
}

int TFormList::Add(QWidget *Form)
{
    FItems.push_back(Form);
    // One connection per window, however often it is added.
    connect(Form, &QObject::destroyed, this, &TFormList::forget, Qt::UniqueConnection);
    return Count() - 1;
}

int TFormList::IndexOf(const QWidget *Form) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), Form);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

int TFormList::Remove(QWidget *Form)
{
    const int index = IndexOf(Form);
    if (index < 0)
        return -1;
    FItems.erase(FItems.begin() + index);
    // The connection stays while another entry needs it: with A, B, A listed, Remove(A) returns 0
    // and leaves B, A, both still watched.
    if (IndexOf(Form) < 0)
        disconnect(Form, nullptr, this, nullptr);
    return index;
}

void TFormList::forget(QObject *form)
{
    // Called from QObject's destructor: compare addresses only.
    std::erase_if(FItems, [form](QWidget *w) { return static_cast<QObject *>(w) == form; });
}

bool TFormList::CloseAll()
{
    while (!FItems.empty()) {
        const int before = Count();
        if (!FItems.front()->close())
            return false;
        QCoreApplication::processEvents();
        // processEvents() may leave deleteLater() requests waiting, so they are delivered here and
        // forget() can run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A window that closed but stayed listed would otherwise be tried forever.
        if (Count() == before)
            return false;
    }
    return true;
}
