#pragma once

#include <QString>
#include <QUuid>

// One transient message in the panel; every notice gets a fresh id.
struct Notice {
    QUuid id = QUuid::createUuid();
    QString text;
    bool isError = false;

    bool operator==(const Notice &) const = default;
};
