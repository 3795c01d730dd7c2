#pragma once

#include <thread>

// Reads the font configuration and the list of installed fonts on a thread of its own while the
// start goes on. The first text laid out waits for them otherwise: fontconfig parses its XML
// files anew in every process, and Qt lists every font it names. What this thread leaves is
// shared by the whole process; it ends before the application object does.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup &) = delete;
    FontWarmup &operator=(const FontWarmup &) = delete;

private:
    std::thread m_thread;
};
