#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <vector>

// Every request of the toolbox goes through a manager of this pool: each one names the toolbox in
// its User-Agent ("QuenlorToolbox/<version> (Linux)"), so servers can tell it from a browser.
//
// A few network managers used in turn. One manager opens at most six HTTP/1.1 connections to a
// host; the refresh asks for dozens of update feeds at once, so their requests are spread over
// several managers. Managers are made on first use.
class NetworkPool : public QObject {
    Q_OBJECT

public:
    static constexpr size_t defaultSize = 10;

    explicit NetworkPool(size_t size = defaultSize, QObject *parent = nullptr)
        : QObject(parent), managers(size) {}

    QNetworkAccessManager *next() {
        auto &manager = managers[turn++ % managers.size()];
        if (!manager)
            manager = makeManager(this);
        return manager;
    }

    // The User-Agent every request carries.
    static QByteArray userAgent();

private:
    static QNetworkAccessManager *makeManager(QObject *parent);
    std::vector<QNetworkAccessManager *> managers;
    size_t turn = 0;
};
