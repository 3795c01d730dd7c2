#pragma once

#include <QMap>
#include <QString>

// Progress of one running install.
struct Phase {
    enum class Kind { downloading, verifying, installing };
    Kind kind = Kind::downloading;
    double fraction = 0; // only meaningful while downloading, 0…1
    // While a dropped or stalled download waits for its next attempt: why, and which attempt
    // follows ("…; neuer Versuch 2 von 4 …"). Cleared by the next progress.
    QString note;

    static Phase downloading(double fraction) { return {Kind::downloading, fraction}; }
    static Phase retrying(double fraction, QString note) {
        return {Kind::downloading, fraction, std::move(note)};
    }
    static Phase verifying() { return {Kind::verifying, 0}; }
    static Phase installing() { return {Kind::installing, 0}; }

    bool operator==(const Phase &other) const {
        return kind == other.kind &&
               (kind != Kind::downloading || (fraction == other.fraction && note == other.note));
    }
};

using PhaseMap = QMap<QString, Phase>;
