#pragma once

#include <QAbstractListModel>
#include <QtQmlIntegration/qqmlintegration.h>

// One app of the panel's list, as its row shows it. The menu and the details are lists of
// plain maps ({title, command, destructive, separator, toolId} and {label, value}).
struct CatalogRow {
    // "installed" or "available": the list's section.
    QString section;
    QString toolId;
    QString name;
    QString version;
    QString badge;
    QString summary;
    QString letter;
    QString accessibleName;
    QString statusText;
    // "accent", "orange" or "tertiary"; empty without a status line.
    QString statusTone;
    // "progress", "spinner", "installed", "install", "projectPage", "appStore" or "unavailable".
    QString actionKind;
    double progress = 0;
    QString buttonTitle;
    int buttonCommand = -1;
    bool buttonProminent = false;
    QString buttonTooltip;
    QVariantList menu;
    bool expanded = false;
    bool installed = false;
    QVariantList details;
    QString notesText;
    QString notesURL;
    bool hasConfirm = false;
    QString confirmMessage;
    QString confirmButton;
    bool confirmDestructive = false;
    QString iconSource;
    bool operator==(const CatalogRow &) const = default;
};

// The header of one section of the list: its title, how many rows it has and whether it offers
// "Alle aktualisieren".
class CatalogSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's list makes its sections.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool offersUpdateAll READ offersUpdateAll NOTIFY offersUpdateAllChanged)

public:
    CatalogSection(QString title, QObject *parent) : QObject(parent), m_title(std::move(title)) {}
    QString title() const { return m_title; }
    int count() const { return m_count; }
    bool offersUpdateAll() const { return m_offersUpdateAll; }
    void set(int count, bool offersUpdateAll);

Q_SIGNALS:
    void countChanged();
    void offersUpdateAllChanged();

private:
    QString m_title;
    int m_count = 0;
    bool m_offersUpdateAll = false;
};

// The panel's list as QML reads it: one item per app, each field a role. The sections are a role
// that the list groups by; their headers are `section(key)`. A new list changes only what differs
// (see `assign`), so that download progress neither rebuilds the list nor touches more than the
// one row's bar and status, and an app that changes section moves there.
class CatalogRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel controller makes its list.")

public:
    // A role per field of CatalogRow; its QML name is the enumerator's without "Role", starting
    // in lower case ("toolId").
    enum Role {
        SectionRole = Qt::UserRole + 1,
        ToolIdRole,
        NameRole,
        VersionRole,
        BadgeRole,
        SummaryRole,
        LetterRole,
        AccessibleNameRole,
        StatusTextRole,
        StatusToneRole,
        ActionKindRole,
        ProgressRole,
        ButtonTitleRole,
        ButtonCommandRole,
        ButtonProminentRole,
        ButtonTooltipRole,
        MenuRole,
        ExpandedRole,
        InstalledRole,
        DetailsRole,
        NotesTextRole,
        NotesURLRole,
        HasConfirmRole,
        ConfirmMessageRole,
        ConfirmButtonRole,
        ConfirmDestructiveRole,
        IconSourceRole,
    };
    Q_ENUM(Role)

    explicit CatalogRows(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The header of the section "installed" or "available"; null for any other key.
    Q_INVOKABLE CatalogSection *section(const QString &key) const;

    // Takes the new list; "Alle aktualisieren" shows in the installed section when offered. Rows
    // that go are removed, new ones inserted and those that change place (another section)
    // moved, the fewest moves that give the new order; the others stay and report only the roles
    // that changed. Only a list without any app of the old one resets the model.
    void assign(QList<CatalogRow> next, bool offersUpdateAll);
    // Replaces one row in its place (the same app), reporting the roles that changed.
    void update(qsizetype row, CatalogRow next);
    const QList<CatalogRow> &all() const { return m_rows; }

private:
    // Removes, inserts and moves rows until their apps are those of `next` in its order
    // (`wanted`: each app's position there); the rows keep their old content.
    void arrange(const QList<CatalogRow> &next, const QHash<QString, qsizetype> &wanted);

    QList<CatalogRow> m_rows;
    CatalogSection *m_installed;
    CatalogSection *m_available;
};
