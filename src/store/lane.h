#pragma once

#include "sqlite_db.h"

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace store {

// One thread and the one connection it owns. Work is queued from any thread and runs in order.
// A batched lane (the writer) runs everything queued so far in one transaction, each piece under
// its own savepoint so one refused piece does not undo the others, and settles the pieces only
// after the commit: a caller that resumes knows its rows are on disk.
class Lane {
public:
    using Work = std::function<void(Database&)>;
    using Settle = std::function<void(std::exception_ptr)>;
    struct Hooks {
        // Called before each piece on an unbatched lane: opens or reopens the connection.
        std::function<void(Database&)> prepare;
        // Called after a batch in which a piece found the file unreadable (writer).
        std::function<void(Database&)> damaged;
    };

    Lane(bool batched, Hooks hooks);
    ~Lane(); // runs what is queued, then stops
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // alone: outside any transaction, in a batch of its own (opening, replacing the file).
    void post(Work work, Settle settle, bool alone = false);

    // Closes the lane's connection and waits until it is closed. From another thread only:
    // the writer calls it on the reader before the file is replaced.
    void closeConnection();

    template <typename R, typename F> QFuture<R> submit(F fn, bool alone = false) {
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        QFuture<R> future = promise->future();
        if constexpr (std::is_void_v<R>) {
            post([fn = std::move(fn)](Database& db) { fn(db); },
                 [promise](std::exception_ptr error) {
                     if (error) {
                         promise->setException(error);
                     }
                     promise->finish();
                 },
                 alone);
        } else {
            auto slot = std::make_shared<std::optional<R>>();
            post([fn = std::move(fn), slot](Database& db) { slot->emplace(fn(db)); },
                 [promise, slot](std::exception_ptr error) {
                     if (error) {
                         promise->setException(error);
                     } else {
                         promise->addResult(std::move(**slot));
                     }
                     promise->finish();
                 },
                 alone);
        }
        return future;
    }

private:
    struct Job {
        Work work;
        Settle settle;
        bool alone = false;
        bool skipPrepare = false;
    };
    void loop();
    void runBatch(std::vector<Job>& batch);
    void runAlone(Job& job);

    const bool m_batched;
    Hooks m_hooks;
    Database m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace store
