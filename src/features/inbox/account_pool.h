#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

// The inbox asks several accounts at once, but never more than a few requests at a time:
// the peer limits how fast one client may ask, and ten accounts at once would only queue.
namespace inbox {

inline constexpr int kMaxInFlight = 4;

using Job = std::function<QCoro::Task<>()>;

// Runs the jobs, started in their order, at most `limit` at once; ends when all have ended.
// Jobs must not throw: each handles its own failure, so one account never stops the others.
QCoro::Task<> runLimited(std::vector<Job> jobs, int limit = kMaxInFlight);

} // namespace inbox
