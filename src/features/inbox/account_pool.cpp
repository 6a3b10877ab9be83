/*
 * Runs coroutine jobs with bounded concurrency: the workers share one queue, and each takes the
 * next unstarted job whenever its last one ends.
 */
#include "account_pool.h"

#include <algorithm>
#include <memory>

namespace inbox {

namespace {

struct Queue {
    std::vector<Job> jobs;
    size_t next = 0;
};

QCoro::Task<> worker(std::shared_ptr<Queue> queue) {
    while (queue->next < queue->jobs.size()) {
        // The index moves before the await, so a worker that resumes meanwhile takes the next job,
        // not this one.
        const Job& job = queue->jobs[queue->next++];
        co_await job();
    }
}

} // namespace

QCoro::Task<> runLimited(std::vector<Job> jobs, int limit) {
    auto queue = std::make_shared<Queue>();
    queue->jobs = std::move(jobs);
    // For example, 10 jobs with limit 4 give 4 workers, 2 jobs give 2, limit 0 gives 1, and no
    // jobs give none.
    const size_t workers = std::min(queue->jobs.size(), size_t(std::max(1, limit)));
    std::vector<QCoro::Task<>> running;
    running.reserve(workers);
    for (size_t i = 0; i < workers; ++i)
        running.push_back(worker(queue));
    for (QCoro::Task<>& w : running)
        co_await w;
}

} // namespace inbox
