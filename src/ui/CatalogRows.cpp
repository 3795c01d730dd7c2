#include "ui/CatalogRows.h"

using namespace Qt::StringLiterals;

namespace {
// Every key a row or a section header may carry; each is one role.
const QList<QByteArray> &keys() {
    static const QList<QByteArray> all{"kind",          "id",
                                       "title",         "count",
                                       "showUpdateAll", "name",
                                       "version",       "badge",
                                       "summary",       "statusText",
                                       "statusTone",    "actionKind",
                                       "progress",      "buttonTitle",
                                       "buttonCommand", "buttonProminent",
                                       "buttonTooltip", "menu",
                                       "expanded",      "details",
                                       "notesText",     "notesURL",
                                       "hasConfirm",    "confirmMessage",
                                       "confirmButton", "confirmDestructive",
                                       "iconSource",    "letter",
                                       "installed",     "accessibleName"};
    return all;
}

QString identity(const QVariantMap &item) {
    return item.value(u"kind"_s).toString() + u':' + item.value(u"id"_s).toString() +
           item.value(u"title"_s).toString();
}
} // namespace

QVariant CatalogRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= items.size() || role < Qt::UserRole ||
        role - Qt::UserRole >= keys().size())
        return {};
    return items.at(index.row()).value(QString::fromLatin1(keys().at(role - Qt::UserRole)));
}

QHash<int, QByteArray> CatalogRows::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < keys().size(); ++i)
        names.insert(Qt::UserRole + i, keys().at(i));
    return names;
}

void CatalogRows::assign(QList<QVariantMap> next) {
    bool sameShape = next.size() == items.size();
    for (qsizetype i = 0; sameShape && i < next.size(); ++i)
        sameShape = identity(next.at(i)) == identity(items.at(i));
    if (!sameShape) {
        beginResetModel();
        items = std::move(next);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next.at(i) == items.at(i))
            continue;
        items[i] = next.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}
