#pragma once

#include <QString>

// The heavy app of the install benchmarks: "<base>/build/Heavy.app" with 200 files of 1 MB of
// random bytes (from the seed), signed under an authority made in "<base>/keys". Returns the
// authority's certificate, the trust anchor to install it with.
QString makeHeavyBundle(const QString &base, quint32 seed);
