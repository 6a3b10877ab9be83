#pragma once

#include <qcoro/qcorotask.h>

// Opens the preferences store once at start-up so the first screen never waits for it.
class CacheService {
public:
    static CacheService& instance();
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

private:
    CacheService() = default;
    bool m_initialized = false;
};

CacheService& globalCacheService();
