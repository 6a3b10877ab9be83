#pragma once

#include "core/console.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: a quiet console, one fixed clock, and checks that abort,
// so a broken promise is reported by libFuzzer like a crash, with its input kept.
namespace fuzz {

inline QByteArrayView bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), qsizetype(size)};
}

// The parsers write diagnostic lines; thousands a second would drown libFuzzer's own output.
inline void quietConsole() {
    static const bool once = [] {
        console::setSink([](const QString&) {});
        return true;
    }();
    (void)once;
}

// A fixed moment, so a finding replays the same way on every run: 2026-03-15 12:00 UTC.
inline QDateTime now() {
    return QDateTime::fromSecsSinceEpoch(1773576000);
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::fail(#cond, __FILE__, __LINE__);                                                         \
    } while (false)
