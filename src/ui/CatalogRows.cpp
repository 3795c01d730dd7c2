#include "ui/CatalogRows.h"

#include <QMetaEnum>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
using Role = CatalogRows::Role;

// Every role reads one field; the switch has no default, so that a new role without its field
// does not compile.
QVariant value(const CatalogRow &row, Role role) {
    switch (role) {
    case Role::SectionRole:
        return row.section;
    case Role::ToolIdRole:
        return row.toolId;
    case Role::NameRole:
        return row.name;
    case Role::VersionRole:
        return row.version;
    case Role::BadgeRole:
        return row.badge;
    case Role::SummaryRole:
        return row.summary;
    case Role::LetterRole:
        return row.letter;
    case Role::AccessibleNameRole:
        return row.accessibleName;
    case Role::StatusTextRole:
        return row.statusText;
    case Role::StatusToneRole:
        return row.statusTone;
    case Role::ActionKindRole:
        return row.actionKind;
    case Role::ProgressRole:
        return row.progress;
    case Role::ButtonTitleRole:
        return row.buttonTitle;
    case Role::ButtonCommandRole:
        return row.buttonCommand;
    case Role::ButtonProminentRole:
        return row.buttonProminent;
    case Role::ButtonTooltipRole:
        return row.buttonTooltip;
    case Role::MenuRole:
        return row.menu;
    case Role::ExpandedRole:
        return row.expanded;
    case Role::InstalledRole:
        return row.installed;
    case Role::DetailsRole:
        return row.details;
    case Role::NotesTextRole:
        return row.notesText;
    case Role::NotesURLRole:
        return row.notesURL;
    case Role::HasConfirmRole:
        return row.hasConfirm;
    case Role::ConfirmMessageRole:
        return row.confirmMessage;
    case Role::ConfirmButtonRole:
        return row.confirmButton;
    case Role::ConfirmDestructiveRole:
        return row.confirmDestructive;
    case Role::IconSourceRole:
        return row.iconSource;
    }
    // Left for a number outside the enumeration; data() turns such roles away before it casts.
    return {};
}

// The roles with their QML names, from the enumeration itself.
const QHash<int, QByteArray> &roles() {
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> all;
        QMetaEnum meta = QMetaEnum::fromType<Role>();
        for (int i = 0; i < meta.keyCount(); ++i) {
            QByteArray name = meta.key(i);
            // Cuts the four letters of the suffix, then lowers the first letter left: "ToolIdRole"
            // becomes "ToolId" and "toolId", "NotesURLRole" becomes "notesURL".
            name.chop(int(qstrlen("Role")));
            all.insert(meta.value(i), name.left(1).toLower() + name.mid(1));
        }
        return all;
    }();
    return names;
}

// The roles in which two rows differ.
QList<int> changedRoles(const CatalogRow &was, const CatalogRow &now) {
    QList<int> changed;
    for (int role : roles().keys())
        if (value(now, Role(role)) != value(was, Role(role)))
            changed.append(role);
    return changed;
}

// The positions in `order` of a longest strictly increasing run of its values (not necessarily
// adjacent): the rows that keep their places while the others move around them.
QList<qsizetype> longestIncreasing(const QList<qsizetype> &order) {
    // tails[k]: the position of the smallest last value of an increasing run of length k + 1.
    QList<qsizetype> tails;
    QList<qsizetype> before(order.size(), -1);
    for (qsizetype i = 0; i < order.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), order.at(i),
                                   [&](qsizetype tail, qsizetype value) { return order.at(tail) < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<qsizetype> run;
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before.at(i))
        run.prepend(i);
    return run;
}
} // namespace

void CatalogSection::set(int count, bool offersUpdateAll) {
    if (count != m_count) {
        m_count = count;
        Q_EMIT countChanged();
    }
    if (offersUpdateAll != m_offersUpdateAll) {
        m_offersUpdateAll = offersUpdateAll;
        Q_EMIT offersUpdateAllChanged();
    }
}

// The headers are children of the model and are not replaced later, so a pointer from section()
// holds as long as the model does.
CatalogRows::CatalogRows(QObject *parent)
    : QAbstractListModel(parent), m_installed(new CatalogSection(u"INSTALLIERT"_s, this)),
      m_available(new CatalogSection(u"VERFÜGBAR"_s, this)) {}

QVariant CatalogRows::data(const QModelIndex &index, int role) const {
    // Refuses foreign indexes and rows out of range, so that at() below stays within the list; a
    // valid parent is refused too, because the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !roles().contains(role))
        return {};
    return value(m_rows.at(index.row()), Role(role));
}

QHash<int, QByteArray> CatalogRows::roleNames() const {
    return roles();
}

CatalogSection *CatalogRows::section(const QString &key) const {
    if (key == u"installed"_s)
        return m_installed;
    if (key == u"available"_s)
        return m_available;
    return nullptr;
}

void CatalogRows::update(qsizetype row, CatalogRow next) {
    Q_ASSERT(row >= 0 && row < m_rows.size() && next.toolId == m_rows.at(row).toolId);
    if (next == m_rows.at(row))
        return;
    QList<int> changed = changedRoles(m_rows.at(row), next);
    m_rows[row] = std::move(next);
    Q_EMIT dataChanged(index(int(row)), index(int(row)), changed);
}

void CatalogRows::assign(QList<CatalogRow> next, bool offersUpdateAll) {
    QHash<QString, qsizetype> wanted;
    for (qsizetype i = 0; i < next.size(); ++i)
        wanted.insert(next.at(i).toolId, i);
    bool shared = std::any_of(m_rows.begin(), m_rows.end(),
                              [&](const CatalogRow &row) { return wanted.contains(row.toolId); });
    // The rows are told apart by their apps; a list naming one twice is simply taken whole.
    QSet<QString> shown;
    for (const CatalogRow &row : m_rows)
        shown.insert(row.toolId);
    bool unique = wanted.size() == next.size() && shown.size() == m_rows.size();
    if ((!shared && !m_rows.isEmpty() && !next.isEmpty()) || !unique) {
        // A whole new catalogue: nothing to keep.
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    } else if (m_rows.isEmpty() && !next.isEmpty()) {
        // The first rows: one insertion of them all, instead of finding each one's place.
        beginInsertRows({}, 0, int(next.size()) - 1);
        m_rows = std::move(next);
        endInsertRows();
    } else {
        arrange(next, wanted);
        for (qsizetype i = 0; i < next.size(); ++i)
            update(i, std::move(next[i]));
    }
    auto count = [this](const QString &section) {
        return int(std::count_if(m_rows.begin(), m_rows.end(),
                                 [&](const CatalogRow &row) { return row.section == section; }));
    };
    m_installed->set(count(u"installed"_s), offersUpdateAll);
    m_available->set(count(u"available"_s), false);
}

void CatalogRows::arrange(const QList<CatalogRow> &next, const QHash<QString, qsizetype> &wanted) {
    // Rows that go, from the end so that the positions before stay valid.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (wanted.contains(m_rows.at(i).toolId))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // The rows that keep their order stay; each other row, and each new one, goes in right after
    // the row that precedes it in the new list, in the new list's order, so that everything
    // before it is already in place.
    QList<qsizetype> order;
    for (const CatalogRow &row : m_rows)
        order.append(wanted.value(row.toolId));
    QSet<QString> placed;
    for (qsizetype i : longestIncreasing(order))
        placed.insert(m_rows.at(i).toolId);
    auto position = [this](const QString &id) {
        auto at = std::find_if(m_rows.begin(), m_rows.end(),
                               [&](const CatalogRow &row) { return row.toolId == id; });
        return at == m_rows.end() ? qsizetype(-1) : qsizetype(at - m_rows.begin());
    };
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString &id = next.at(i).toolId;
        if (placed.contains(id))
            continue;
        placed.insert(id);
        int to = i == 0 ? 0 : int(position(next.at(i - 1).toolId)) + 1;
        int from = int(position(id));
        if (from < 0) {
            beginInsertRows({}, to, to);
            m_rows.insert(to, next.at(i));
            endInsertRows();
        } else if (from != to) {
            beginMoveRows({}, from, from, {}, to);
            m_rows.move(from, from < to ? to - 1 : to);
            endMoveRows();
        }
    }
}
