// Preloaded into the tray by the idle benchmark: on SIGUSR2 it appends the whole process's
// resource use (every thread, those that have ended included) to the file named by
// BENCH_USAGE_FILE, as "voluntary-switches involuntary-switches cpu-microseconds".
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
int output = -1;

// Writes a number and a separator without anything that is unsafe in a signal handler.
void put(long long number, char separator) {
    char text[32];
    int at = sizeof text;
    text[--at] = separator;
    do {
        text[--at] = char('0' + number % 10);
        number /= 10;
    } while (number > 0 && at > 0);
    [[maybe_unused]] auto written = write(output, text + at, sizeof text - at);
}

void report(int) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    put(usage.ru_nvcsw, ' ');
    put(usage.ru_nivcsw, ' ');
    long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                    usage.ru_stime.tv_usec;
    put(cpu, '\n');
}

[[gnu::constructor]] void start() {
    const char *file = getenv("BENCH_USAGE_FILE");
    if (!file)
        return;
    output = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Processes the tray starts are not measured.
    unsetenv("LD_PRELOAD");
    unsetenv("BENCH_USAGE_FILE");
    struct sigaction action {};
    action.sa_handler = report;
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
}
} // namespace
