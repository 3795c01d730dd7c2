#pragma once

#include <QString>
#include <exception>

// The program's own failure: a German message meant for the user.
struct ToolboxError : std::exception {
    explicit ToolboxError(QString text) : message(std::move(text)), utf8(message.toUtf8()) {}
    const char *what() const noexcept override { return utf8.constData(); }
    QString message;

private:
    QByteArray utf8;
};

// A failure reported by the operating system or a library, described in German where we know the case.
struct PlatformError : std::exception {
    explicit PlatformError(QString text) : description(std::move(text)), utf8(description.toUtf8()) {}
    const char *what() const noexcept override { return utf8.constData(); }
    QString description;

private:
    QByteArray utf8;
};

// The text a user reads for any caught exception.
QString userFacingDescription(const std::exception &error);
