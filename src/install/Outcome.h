#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// How one operation on one entry ended. The store shows `message` as its notice and announces the
// whole outcome; callers that need to know what happened (the command line's --json) read `kind`,
// never the wording of the message.
struct Outcome {
    enum class Kind {
        installed,
        updated,
        restored,
        removed,
        // The user stopped the download or the unpacking.
        cancelled,
        failed,
        // An App Store or GitHub entry without an archive: its page was opened instead.
        handedToPage,
        // The operation did not start: another one runs, the entry cannot be installed here, ...
        refused,
    };

    Kind kind = Kind::failed;
    QString id;
    // The German text the user reads; empty where the operation shows no notice.
    QString message;
    // The installed version before and after; none when there was no installed copy.
    std::optional<QString> from;
    std::optional<QString> to;

    bool operator==(const Outcome &) const = default;

    // Whether the message is an error (a failure or a refusal).
    bool isError() const { return kind == Kind::failed || kind == Kind::refused; }
};

Q_DECLARE_METATYPE(Outcome)
