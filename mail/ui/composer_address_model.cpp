/*
 * Serves a borrowed vector of address entries to a view as a read-only table, with an icon in the
 * first column and a name in the second. SetRows exchanges the data inside a model reset, after
 * which the view pulls its cells through data. Bold rows are not stored here: data asks the
 * IsChosen callback each time, so ChosenChanged has to be called when its answers change.
 */
#include "mail/ui/composer_address_model.h"

#include "mail/ui/composer_address_book.h"

#include <QApplication>
#include <QFont>
#include <QStyle>

void TComposerAddressModel::SetRows(const std::vector<TComposerAddress> *rows, const QSet<int> *chosen)
{
    beginResetModel();
    // Only the pointers are kept, so the vector must outlive its use here and must not change size
    // outside a reset.
    FRows = rows;
    FChosen = chosen;
    endResetModel();
}

void TComposerAddressModel::ChosenChanged()
{
    // With 5 rows the range runs from (0, 0) to (4, 1); with none, the last row would be -1 and
    // give an invalid index.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 1), {Qt::FontRole});
}

int TComposerAddressModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !FRows ? 0 : static_cast<int>(FRows->size());
}

int TComposerAddressModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant TComposerAddressModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !FRows || index.row() >= rowCount())
        return {};
    const TComposerAddress &a = (*FRows)[static_cast<size_t>(index.row())];
    const bool group = a.Kind == u'G';
    if (index.column() == 0 && role == Qt::DecorationRole)
        return QApplication::style()->standardIcon(group ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    if (index.column() == 0 && role == Qt::ToolTipRole)
        return group ? QStringLiteral("Grupa") : QStringLiteral("Kontakt");
    // A group "Biuro" with a GroupCount of 12 reads "Biuro (12)".
    if (index.column() == 1 && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return group ? a.SearchName + QStringLiteral(" (") + QString::number(a.GroupCount) + u')'
                     : a.SearchName;
    if (role == Qt::FontRole && IsChosen && IsChosen(index.row())) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

QVariant TComposerAddressModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Typ") : QStringLiteral("Nazwisko, Imię");
}
