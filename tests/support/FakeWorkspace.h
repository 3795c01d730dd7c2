#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// Records what the store asks of the desktop; the Trash is the real one in the test's home.
class FakeWorkspace : public Workspace {
public:
    void openUrl(const QUrl &url) override { opened.append(url); }
    std::optional<QString> launchApplication(const QString &bundlePath, const QString &program) override {
        launched.append(bundlePath);
        programs.append(program);
        return launchFailure;
    }
    std::optional<QString> selectFile(const QString &path) override {
        selected.append(path);
        return selectFailure;
    }
    std::optional<QString> moveToTrash(const QString &path) override { return desktop.moveToTrash(path); }

    QList<QUrl> opened;
    QStringList launched;
    QStringList programs;
    QStringList selected;
    std::optional<QString> launchFailure;
    std::optional<QString> selectFailure;

private:
    DesktopWorkspace desktop;
};
