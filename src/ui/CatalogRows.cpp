/*
 * Turns the panel's rows into a Qt list model and changes as little of it as it can. Rows come in
 * through assign(), which either resets the model or compares old and new rows role by role, then
 * recounts the two section headers. data() and that comparison read the fields through the same
 * value(), and roles() gives the whole class its known roles and their QML names.
 */
#include "ui/CatalogRows.h"

#include <QMetaEnum>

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

// Both ends are passed, so lists of different length count as different; two empty lists match.
bool sameShape(const QList<CatalogRow> &a, const QList<CatalogRow> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CatalogRow &x, const CatalogRow &y) {
        return x.toolId == y.toolId && x.section == y.section;
    });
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

void CatalogRows::assign(QList<CatalogRow> next, bool offersUpdateAll) {
    // Must run before the move below. In the other branch both lists have equal length, so one
    // index serves both.
    if (!sameShape(next, m_rows)) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    } else {
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (next.at(i) == m_rows.at(i))
                continue;
            // Collected while m_rows still holds the old row; after the assignment below nothing
            // would differ.
            QList<int> changed;
            for (int role : roles().keys())
                if (value(next.at(i), Role(role)) != value(m_rows.at(i), Role(role)))
                    changed.append(role);
            // Stored before the signal, because views call data() while they handle it and must
            // get the new values.
            m_rows[i] = next.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)), changed);
        }
    }
    // Counts in m_rows, not in next, which may have been moved from by now.
    auto count = [this](const QString &section) {
        return int(std::count_if(m_rows.begin(), m_rows.end(),
                                 [&](const CatalogRow &row) { return row.section == section; }));
    };
    m_installed->set(count(u"installed"_s), offersUpdateAll);
    m_available->set(count(u"available"_s), false);
}
