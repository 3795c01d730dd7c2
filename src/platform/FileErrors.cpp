/*
 * Turns an errno value and a path into a finished German sentence for the user, through one switch
 * that keeps no state and touches no file.
 */
#include "platform/FileErrors.h"

#include <cerrno>

using namespace Qt::StringLiterals;

// The number is passed in rather than read from errno here, so a caller that makes other calls
// first has to save it.
QString describeFileError(const QString &path, int posixError) {
    const QString quoted = u"„"_s + path + u"“"_s;
    switch (posixError) {
    case ENOENT:
        return u"Die Datei "_s + quoted + u" wurde nicht gefunden."_s;
    case EACCES:
    case EPERM:
        return u"Keine Berechtigung für "_s + quoted + u"."_s;
    case EROFS:
        return quoted + u" liegt auf einem schreibgeschützten Datenträger."_s;
    // A full disk and an exhausted quota share one sentence, the only one that leaves out the
    // path.
    case ENOSPC:
    case EDQUOT:
        return u"Auf dem Datenträger ist nicht genügend Platz."_s;
    case EISDIR:
        return quoted + u" ist ein Ordner, keine Datei."_s;
    case ENOTDIR:
        return u"Ein Teil des Pfads "_s + quoted + u" ist kein Ordner."_s;
    case EEXIST:
    case ENOTEMPTY:
        return quoted + u" ist bereits vorhanden."_s;
    case EBUSY:
    case ETXTBSY:
        return quoted + u" wird gerade verwendet."_s;
    case ENAMETOOLONG:
        return u"Der Pfad "_s + quoted + u" ist zu lang."_s;
    case ELOOP:
        return u"Der Pfad "_s + quoted + u" enthält zu viele symbolische Verknüpfungen."_s;
    case EMFILE:
    case ENFILE:
        return u"Zu viele offene Dateien, um "_s + quoted + u" zu öffnen."_s;
    case EIO:
        return u"Lesefehler des Datenträgers bei "_s + quoted + u"."_s;
    case EXDEV:
        return quoted + u" liegt auf einem anderen Datenträger."_s;
    default:
        // EINVAL (22 on Linux) for /a/b gives: Zugriff auf „/a/b“ fehlgeschlagen (Fehler 22).
        return u"Zugriff auf "_s + quoted + u" fehlgeschlagen (Fehler "_s + QString::number(posixError) +
               u")."_s;
    }
}
