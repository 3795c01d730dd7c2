#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// How one operation on one entry ended. Each operation returns it whole; the panel (through the
// store's notice) and the command line both take what they show from it: `kind` says what
// happened, `hint` which way out applies, never the wording of the message.
struct Outcome {
    enum class Kind {
        installed,
        updated,
        // The installed version was installed once more (`install --reinstall`).
        reinstalled,
        restored,
        removed,
        // The user stopped the download or the unpacking.
        cancelled,
        failed,
        // An App Store or GitHub entry without an archive: its page was opened instead.
        handedToPage,
        // The operation did not start: another one runs, the entry cannot be installed here, ...
        refused,
        // Nothing to do: the entry's own operation runs already.
        unchanged,
    };
    // A way out the user can take, shown after the message in the words of each front end's
    // single text for it (Installer::userFolderHint).
    enum class Hint {
        none,
        // New apps could go into the user's own folder instead of one this user may not write.
        userFolder,
    };

    Kind kind = Kind::failed;
    QString id;
    // The German text the user reads; empty where the operation shows no notice.
    QString message;
    // The installed version before and after; none when there was no installed copy.
    std::optional<QString> from;
    std::optional<QString> to;
    Hint hint = Hint::none;

    bool operator==(const Outcome &) const = default;

    // Whether the message is an error (a failure or a refusal).
    bool isError() const { return kind == Kind::failed || kind == Kind::refused; }
};

Q_DECLARE_METATYPE(Outcome)
