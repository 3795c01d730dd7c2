#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One tray application per user: the first start listens on a local socket; a later start finds
// it there, asks it to show its panel and ends. On the C library's sockets and Qt Core, so that the
// tray's first part needs no Qt Network.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket is named after the key, in privateFolder(); a process at its other end counts
    // only when it runs as this user.
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    // Closes the socket and removes it.
    ~SingleInstance() override;
    // $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else may enter, else such
    // a folder of its own below the temporary folder; empty when neither is to be had.
    static QString privateFolder();
    // False when another process already runs and has been asked to show itself.
    bool isPrimary() const { return m_primary; }

Q_SIGNALS:
    // A later start asked this one to show itself.
    void activationRequested();

private:
    void accept();

    bool m_primary = true;
    int m_listener = -1;
    QByteArray m_path;
    QSocketNotifier *m_notifier = nullptr;
};
