#pragma once

#include "SigningIdentity.h"

#include <QByteArray>
#include <QString>

// The signing identities of the install tests, made once per suite in a private folder: the
// maker (its team under the test authority), a stranger (another team under the same authority)
// and an outsider (under an authority the toolbox does not trust).
struct TestSigners {
    QString folder;
    SigningIdentity::Files authority, maker, stranger, outsider;

    static TestSigners make(const QString &suite);
    void remove() const;
};

// Zips the folder into "<folder>.zip" and returns the archive's bytes.
QByteArray zippedBytes(const QString &folder);
