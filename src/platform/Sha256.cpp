#include "platform/Sha256.h"

#include <QCryptographicHash>

// Names, keys and other data in memory are hashed by Qt: this file needs no OpenSSL, so that a
// short command such as `list --offline`, which only makes names, never loads it.
QByteArray Sha256::ofData(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString Sha256::hex(const QByteArray &digest) {
    return QString::fromLatin1(digest.toHex());
}
