#pragma once
// The combo box's list of samples: the texts in the ANSI code page, packed, each turned
// into Unicode only when the box asks for it. A list of a million samples takes little
// more than its bytes (Qt's own item model takes several times as much).

#include <QAbstractListModel>

#include "SampleList.h"

class TSampleModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Puts samples in place of the whole list, at once.
    void SetSamples(TSamples samples);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    TSamples FSamples;
};
