/*
 * Presents the packed ANSI texts to Qt views as Unicode, converting on each read in data and back
 * in setData. Changes to FSamples are announced through the begin and end pairs or dataChanged,
 * which keeps attached views in step. Rows are checked first, since TSamples indexes its ends
 * without checking.
 */
#include "SampleModel.h"

#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

void TSampleModel::SetSamples(TSamples samples)
{
    beginResetModel();
    FSamples = std::move(samples);
    endResetModel();
}

int TSampleModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: an item has no rows beneath it.
    return parent.isValid() ? 0 : static_cast<int>(FSamples.Count());
}

QVariant TSampleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return QString::fromStdString(AnsiToUtf8(FSamples[static_cast<std::size_t>(index.row())], AnsiCodePage()));
}

bool TSampleModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // A character the code page lacks is stored as "?", and data then shows that.
    FSamples.Replace(static_cast<std::size_t>(index.row()),
                     Utf8ToAnsi(value.toString().toStdString(), AnsiCodePage()));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

bool TSampleModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // row may equal rowCount(), which appends; the new rows hold empty texts.
    if (parent.isValid() || row < 0 || row > rowCount() || count <= 0)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    FSamples.Insert(static_cast<std::size_t>(row), static_cast<std::size_t>(count));
    endInsertRows();
    return true;
}

bool TSampleModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    // Qt takes the last row inclusively: row 2 with count 3 announces 2 to 4.
    beginRemoveRows(parent, row, row + count - 1);
    FSamples.Remove(static_cast<std::size_t>(row), static_cast<std::size_t>(count));
    endRemoveRows();
    return true;
}
