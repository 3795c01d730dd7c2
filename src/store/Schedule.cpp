/*
 * Computes the scheduler's next wait: the clamped interval less a random share.
 */
#include "store/Schedule.h"

#include <algorithm>

namespace Schedule {

ContinuousClock::Duration nextWait(qint64 hours, ContinuousClock::Duration hour, double spread,
                                   QRandomGenerator &random) {
    // Zero hours still waits one hour, so the scheduler's loop does not spin.
    ContinuousClock::Duration interval = std::clamp<qint64>(hours, 1, maximumHours) * hour;
    // For 6 hours, a spread of 0.1 and a draw of 0.5 the wait is 5.7 hours.
    double part = std::clamp(spread, 0.0, 0.1) * random.generateDouble();
    auto offset = std::chrono::duration_cast<ContinuousClock::Duration>(interval * part);
    return interval - offset;
}

} // namespace Schedule
