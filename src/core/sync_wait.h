/*
 * Blocks the caller in a nested event loop until a QCoro task ends, then returns its value or
 * rethrows its exception. A runner coroutine takes the task by value, stores the value or the
 * caught exception in locals of this frame, sets `done` and quits the loop. The void and non-void
 * cases differ only in whether a value is stored.
 */
#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to completion in a local event loop and gives its result, rethrowing what
// it threw. QCoro 0.8's own waitFor never returns when the task throws.
template <typename T> T syncWait(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = [](QCoro::Task<T> t, std::exception_ptr& err, bool& finished,
                         QEventLoop& l) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
            finished = true;
            l.quit();
        }(std::move(task), error, done, loop);
        // If the task finished while the runner was starting, quit() ran before exec(), and a
        // QEventLoop ignores a quit given before exec. Running exec then would never return, so it
        // is skipped.
        if (!done) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        auto runner = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err, bool& finished,
                         QEventLoop& l) -> QCoro::Task<> {
            try {
                out.emplace(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
            finished = true;
            l.quit();
        }(std::move(task), result, error, done, loop);
        if (!done) {
            loop.exec();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        // `result` is always set when no exception was caught, so the dereference follows the
        // rethrow check.
        return std::move(*result);
    }
}
