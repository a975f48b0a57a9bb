#pragma once

// The history names its copies by the local time, and a second copy in the same second takes
// other file calls (" (2)"). A test runs at one fixed second, 2026-12-22 11:09:02, unless it sets
// a clock of its own, so that the names and the calls of a run are the same every time.
#include "storage.h"

class FixedHistoryClock {
public:
    FixedHistoryClock()
    {
        quorvel::Clock previous =
            quorvel::SetHistoryClock([] { return quorvel::LocalTime{2026, 12, 22, 11, 9, 2}; });
        // A clock the test has set already stays.
        if (previous) {
            quorvel::SetHistoryClock(std::move(previous));
            own_ = false;
        }
    }
    ~FixedHistoryClock()
    {
        if (own_)
            quorvel::SetHistoryClock({});
    }
    FixedHistoryClock(const FixedHistoryClock &) = delete;
    FixedHistoryClock &operator=(const FixedHistoryClock &) = delete;

private:
    bool own_ = true;
};
