/*
 * Runs a Lane's jobs on its own thread against the Database the lane owns. post and
 * closeConnection queue jobs under the mutex and wake the thread. loop takes either a single job
 * or, on a batched lane, every job up to the next one marked alone, and hands them to runAlone or
 * runBatch. Each job's settle runs on the lane thread with its error or null. After that, the
 * damaged hook runs if an error reports damage.
 */
#include "lane.h"

#include <future>

namespace store {

namespace {
// Rethrows to look at the type. Only a SqlError that reports damage counts; any other exception
// does not.
bool damages(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SqlError& e) {
        return e.meansDamaged();
    } catch (...) {
        return false;
    }
}
} // namespace

Lane::Lane(bool batched, Hooks hooks) : m_batched(batched), m_hooks(std::move(hooks)) {
    m_thread = std::thread([this] { loop(); });
}

// The loop stops only on an empty queue, so everything still queued runs before join returns.
Lane::~Lane() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Lane::post(Work work, Settle settle, bool alone) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(work), std::move(settle), alone});
    }
    m_wake.notify_one();
}

void Lane::closeConnection() {
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    {
        std::lock_guard lock(m_mutex);
        // Pushed to the front, so the close overtakes queued work. It runs alone and skips
        // prepare, which would otherwise reopen the connection. Its settle fulfils the promise
        // even when close threw.
        m_jobs.push_front(Job{[](Database& db) { db.close(); },
                              [&closed](std::exception_ptr) { closed.set_value(); }, true, true});
    }
    m_wake.notify_one();
    // Blocks until the lane thread has run the close. Called on the lane's own thread, it would
    // wait forever.
    done.wait();
}

void Lane::loop() {
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                break; // stopping, and everything queued has run
            }
            // A batch ends before a piece that must run alone; that piece runs by itself.
            if (m_jobs.front().alone || !m_batched) {
                batch.push_back(std::move(m_jobs.front()));
                m_jobs.pop_front();
            } else {
                while (!m_jobs.empty() && !m_jobs.front().alone) {
                    batch.push_back(std::move(m_jobs.front()));
                    m_jobs.pop_front();
                }
            }
        }
        // A lone job that may be batched still goes through runBatch, so it gets a transaction.
        if (batch.size() == 1 && (batch.front().alone || !m_batched)) {
            runAlone(batch.front());
        } else {
            runBatch(batch);
        }
    }
    // The connection is closed on the thread that used it.
    m_db.close();
}

// A failure in prepare counts as the job's own failure. The job is settled first, and then the
// damaged hook sees the error.
void Lane::runAlone(Job& job) {
    std::exception_ptr error;
    try {
        if (m_hooks.prepare && !job.skipPrepare) {
            m_hooks.prepare(m_db);
        }
        job.work(m_db);
    } catch (...) {
        error = std::current_exception();
    }
    job.settle(error);
    if (error && m_hooks.damaged && damages(error)) {
        m_hooks.damaged(m_db);
    }
}

void Lane::runBatch(std::vector<Job>& batch) {
    std::vector<std::exception_ptr> errors(batch.size());
    try {
        // Thrown inside the try, so every piece is settled with this error.
        if (!m_db.isOpen()) {
            throw Exception(QStringLiteral("Локальное хранилище не открыто"));
        }
        Transaction transaction(m_db);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // One savepoint name serves every piece. Each is released before the next opens, so
            // they never nest.
            m_db.exec("SAVEPOINT piece");
            try {
                batch[i].work(m_db);
                m_db.exec("RELEASE piece");
            } catch (...) {
                errors[i] = std::current_exception();
                m_db.exec("ROLLBACK TO piece");
                m_db.exec("RELEASE piece");
            }
        }
        transaction.commit();
    } catch (...) {
        // The transaction itself failed: nothing of the batch is on disk.
        const std::exception_ptr error = std::current_exception();
        for (auto& e : errors) {
            e = error;
        }
    }
    bool damaged = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Settled in queue order. The damaged hook runs at most once per batch, after all the
        // settles.
        batch[i].settle(errors[i]);
        damaged = damaged || (errors[i] && damages(errors[i]));
    }
    if (damaged && m_hooks.damaged) {
        m_hooks.damaged(m_db);
    }
}

} // namespace store
