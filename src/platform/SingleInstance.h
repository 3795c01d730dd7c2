#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One tray application per user: the first start listens on a local socket; a later start finds
// it there, asks it to show its panel and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket is named after the key (in the temporary folder).
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    // False when another process already runs and has been asked to show itself.
    bool isPrimary() const { return m_server != nullptr; }

Q_SIGNALS:
    // A later start asked this one to show itself.
    void activationRequested();

private:
    QLocalServer *m_server = nullptr;
};
