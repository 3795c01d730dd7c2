#pragma once

#include <QStringList>

class QTextStream;

// The command-line client: runs one command on a store of its own and returns the exit status
// (0 done, 1 the operation failed, 2 wrong usage or unknown id).
namespace CommandLine {

enum ExitStatus { success = 0, failed = 1, usage = 2 };

// Runs a command other than `screenshot`, which belongs to the tray module.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

int list(const QStringList &options, QTextStream &out, QTextStream &err);
int config(const QStringList &arguments, QTextStream &out, QTextStream &err);
int install(const QStringList &arguments, QTextStream &out, QTextStream &err);
int update(const QStringList &arguments, QTextStream &out, QTextStream &err);
int rollback(const QStringList &arguments, QTextStream &out, QTextStream &err);
int uninstall(const QStringList &arguments, QTextStream &out, QTextStream &err);
// Writes a mirror of the download source into a folder (see MirrorCommand.cpp).
int mirror(const QStringList &arguments, QTextStream &out, QTextStream &err);
int openOrReveal(const QString &command, const QStringList &arguments, QTextStream &err);
// Renders a view offscreen at twice the scale; needs a GUI application object, so it runs in
// the panel module.
// The scale of a screenshot: "1" with "--scale 1", else "2".
QByteArray screenshotScale(const QStringList &arguments);
int screenshot(const QStringList &arguments, QTextStream &out, QTextStream &err);

QString usageText();
// Version and build, the team identifier and the trust-anchor file.
QString versionText();

} // namespace CommandLine
