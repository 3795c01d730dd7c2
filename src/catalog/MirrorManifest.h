#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// The mirror's own record of what it wrote into its folder (".quenlor-mirror.json"): the files it
// may replace or remove, the digest of each archive that passed every check when it was put there,
// and the validators (ETag, Last-Modified) of files stored exactly as the source sent them, for the
// next conditional request. The file lies in a folder others may read, so decoding keeps only
// what has the right shape: plain relative paths, hex digests, short header values.
struct MirrorManifest {
    struct Validators {
        QByteArray etag;
        QByteArray lastModified;
        bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
        bool operator==(const Validators &) const = default;
    };

    QSet<QString> files;
    // Archive path → lower-case SHA-256 of the checked archive.
    QHash<QString, QString> verified;
    // File path → the validators the source sent with it.
    QHash<QString, Validators> validators;

    bool operator==(const MirrorManifest &) const = default;

    static MirrorManifest decode(const QByteArray &json);
    QByteArray encode() const;
};
