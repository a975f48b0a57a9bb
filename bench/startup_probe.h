#pragma once

// Built into the start-up benchmark's copies of the program only: at the window's first paint it
// prints the monotonic clock and the process's CPU time so far (user + system, all threads), both
// in nanoseconds, and ends the event loop. Under callgrind it also dumps the instruction count at
// that moment, so that the count ends at the first paint and the teardown is counted apart.
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(reason)
#endif

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

class StartupProbe : public QObject {
public:
    explicit StartupProbe(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once the paint and its flush are done.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    rusage self{};
                    getrusage(RUSAGE_SELF, &self);
                    const long long cpuUs = (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000000LL +
                                            self.ru_utime.tv_usec + self.ru_stime.tv_usec;
                    std::printf("%lld %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                cpuUs * 1000);
                    std::fflush(stdout);
                    CALLGRIND_DUMP_STATS_AT("first paint");
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};
