#pragma once

#include <QAbstractTableModel>
#include <QSet>

#include <functional>

#include <vector>

struct TComposerAddress;

// The composer's address panel: contacts with e-mail and groups, in two
// columns ("Typ", "Nazwisko, Imię"); chosen rows in bold, groups with their
// member count.
class TComposerAddressModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const std::vector<TComposerAddress> *rows, const QSet<int> *chosen);
    // The chosen marks changed: every row is drawn again.
    void ChosenChanged();
    // Whether a row is drawn bold; set by the window.
    std::function<bool(int row)> IsChosen;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const std::vector<TComposerAddress> *FRows = nullptr;
    const QSet<int> *FChosen = nullptr;
};
