#pragma once

#include "platform/ContinuousClock.h"

#include <QRandomGenerator>

// When the next automatic refresh is due. Each wait is shortened by a random part of up to the
// spread (10 % by default) of the interval, so that toolboxes started at the same moment do not
// all ask the server at the same moment again; it never ends before the interval's 90 % and
// never after its end. The interval is clamped to one hour … one year: a larger setting would
// overflow the wait and make it end at once.
namespace Schedule {

constexpr qint64 maximumHours = 24 * 365;
constexpr double defaultSpread = 0.1;

ContinuousClock::Duration nextWait(qint64 hours, ContinuousClock::Duration hour, double spread,
                                   QRandomGenerator &random);

} // namespace Schedule
