#pragma once

#include <chrono>

// Every fixed delay of the program goes through here, so tests can run them
// at a fraction of their real length instead of sleeping through them.
namespace timing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kSplashFirstWait = 2000ms;
inline constexpr std::chrono::milliseconds kSplashSecondWait = 500ms;
// The local store's check of every page waits this long after the first frame: the start-up's
// own reads of the store (the first screen's stored chats) go first.
inline constexpr std::chrono::milliseconds kStorePageCheckDelay = 3000ms;
inline constexpr std::chrono::milliseconds kMessageBarDuration = 4000ms;
inline constexpr std::chrono::milliseconds kMonitorPollInterval = 60000ms;
inline constexpr std::chrono::milliseconds kPushHeartbeat = 30000ms;
inline constexpr std::chrono::milliseconds kPushReconnectStep = 5000ms;
// After the quick attempts have failed, the channel keeps trying this often.
inline constexpr std::chrono::milliseconds kPushSlowRetry = 300000ms;
// Each reconnection wait is stretched by a random part of up to a fifth of it, and a relay
// that closes with "going away" is left for another at a random moment within this spread:
// a restarted instance's desktops do not all come back in the same instant.
inline constexpr int kPushJitterPercent = 20;
inline constexpr std::chrono::milliseconds kPushGoingAwaySpread = 1000ms;
// A handshake not finished by then is given up (a relay that accepts and never answers).
inline constexpr std::chrono::milliseconds kPushHandshakeTimeout = 15000ms;
// A ping not answered by then means a half-open connection: the channel is closed.
inline constexpr std::chrono::milliseconds kPushPongTimeout = 10000ms;
// Relative time labels ("5м", "2ч") of a shown list are re-derived this often.
inline constexpr std::chrono::milliseconds kTimeLabelRefresh = 60000ms;
// A request that has not ended by then fails as a dropped connection does.
inline constexpr std::chrono::milliseconds kRequestTimeout = 30000ms;
// Scaled down, the request bound stops here: below it a busy machine would time out
// requests that are merely slow (and tests hold answers back for a few hundred ms).
inline constexpr std::chrono::milliseconds kRequestTimeoutFloor = 2000ms;
// A 429 answer without a usable Retry-After is retried after this long.
inline constexpr std::chrono::milliseconds kRateLimitDefaultWait = 5000ms;
// The longest wait a 429 may impose; asked for longer, the request gives up instead.
inline constexpr std::chrono::milliseconds kRateLimitMaxWait = 60000ms;

// 1.0 in the program; tests set e.g. 0.01. Also read from QUILLO_TIME_SCALE.
double scale();
void setScale(double factor);

std::chrono::milliseconds scaled(std::chrono::milliseconds d);
int scaledMs(std::chrono::milliseconds d);

} // namespace timing
