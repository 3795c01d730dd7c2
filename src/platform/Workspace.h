#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Opening things on the desktop. The store talks to this interface; tests replace it.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Hands a web page or App Store link to the browser.
    virtual void openUrl(const QUrl &url) = 0;
    // Starts the bundle's program (checked before) detached in the bundle's folder; a German
    // description when that fails.
    virtual std::optional<QString> launchApplication(const QString &bundlePath, const QString &program) = 0;
    // Shows the file manager with the item selected; a German description when none answers.
    virtual std::optional<QString> selectFile(const QString &path) = 0;
    // Moves the item to the user's Trash; a German description when that fails.
    virtual std::optional<QString> moveToTrash(const QString &path) = 0;
};

// The freedesktop forms: xdg-open, the file manager's D-Bus interface, the freedesktop Trash.
class DesktopWorkspace : public Workspace {
public:
    void openUrl(const QUrl &url) override;
    std::optional<QString> launchApplication(const QString &bundlePath, const QString &program) override;
    std::optional<QString> selectFile(const QString &path) override;
    std::optional<QString> moveToTrash(const QString &path) override;

    // A store link has no handler here: it opens the same page over https.
    static QUrl browsable(const QUrl &url);
};
