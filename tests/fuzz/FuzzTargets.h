#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The entry points that the fuzzers drive and that the replay test runs over the kept inputs.
// Each takes any bytes; a refused input is fine, only a crash, hang or leak is a finding.
struct FuzzTarget {
    QString name;
    void (*run)(const QByteArray &input);
};

const QList<FuzzTarget> &fuzzTargets();
