#pragma once

#include <QObject>
#include <QWidget>

#include <vector>

// The open editor and viewer windows (message editors and viewers, SMS
// editors, the picture viewer), so the main window can close them all before
// an identity closes. The list does not own its windows; a window that is
// destroyed leaves the list by itself.
class TFormList : public QObject
{
    Q_OBJECT
public:
    explicit TFormList(QObject *parent = nullptr);
    ~TFormList() override;

    // Appends; returns the index.
    int Add(QWidget *Form);
    // Removes; returns the former index, -1 when absent.
    int Remove(QWidget *Form);
    int Count() const { return int(FItems.size()); }
    QWidget *Items(int Index) const { return FItems.at(size_t(Index)); }
    int IndexOf(const QWidget *Form) const;

    // Closes the windows one by one, always the first, letting each finish
    // closing (queued deletions included) before the next. Stops when a
    // window refuses to close or stays in the list; true when the list ended
    // empty.
    bool CloseAll();

private:
    void forget(QObject *form);

    std::vector<QWidget *> FItems;
};
