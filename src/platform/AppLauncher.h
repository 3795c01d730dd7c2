#pragma once

#include <QString>
#include <optional>

// What the desktop's menu needs to start one installed app bundle: read from the bundle, checked,
// and turned into the text of its desktop entry.
struct AppLauncher {
    // The bundle identifier; it names the entry file and the icon, so it is checked to be a plain
    // reverse-DNS name.
    QString bundleId;
    QString name;
    QString bundlePath;
    // Contents/MacOS/<CFBundleExecutable>, an executable file inside the bundle.
    QString executable;
    // Menu categories, each followed by a semicolon.
    QString categories;
    // The window class the app's windows carry, when known; empty otherwise.
    QString startupWMClass;
    // "1.2 (34)": the entry changes whenever the installed version does.
    QString version;
    // The bundle's icon file inside Contents/Resources; empty when it has none.
    QString iconFile;

    bool operator==(const AppLauncher &) const = default;

    // Nothing when the bundle cannot be started from a menu: no readable Info.plist, an identifier
    // that is not a plain reverse-DNS name or too long for a file name, no executable inside the
    // bundle, or a path or name with a line break.
    static std::optional<AppLauncher> fromBundle(const QString &bundlePath);
    // The bundle's program, Contents/MacOS/<CFBundleExecutable>, when it is an executable file
    // that lies inside the bundle once every link is resolved. Nothing otherwise.
    static std::optional<QString> program(const QString &bundlePath);
    // "<toolbox id>.<bundle id>" as a desktop file ID ("de.quenlor.toolbox.de.quenlor.Notizwerk"):
    // the name of the entry (with ".desktop") and of its icon.
    QString fileStem() const;
    // "de.quenlor.toolbox.": what every entry name of ours starts with.
    static QString fileStemPrefix();
    // The desktop entry; `icon` is the icon name it refers to.
    QString entryText(const QString &icon) const;
};

// Letters, digits and hyphens in at least two dot-separated parts, at most 200 characters.
bool isPlainBundleId(const QString &id);

// A plain reverse-DNS name as a desktop file ID that is also a D-Bus well-known name, as desktop
// tools expect: each hyphen becomes an underscore, and a part that starts with a digit gets an
// underscore in front ("de.my-app.2go" gives "de.my_app._2go"). Plain names hold no underscore,
// so different names stay different.
QString desktopFileId(const QString &reverseDnsName);

// The menu categories for a bundle's LSApplicationCategoryType; "Utility;" for anything unknown.
QString menuCategories(const QString &appCategory);
