#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

// The panel's list as QML reads it: section headers and rows, each a map of plain values.
// A new list with the same items in the same order only updates the items that changed, so that
// download progress does not rebuild the list.
class CatalogRows : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(items.size());
    }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void assign(QList<QVariantMap> next);
    const QList<QVariantMap> &all() const { return items; }

private:
    QList<QVariantMap> items;
};
