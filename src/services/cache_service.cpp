/*
 * Keeps one process-wide, never-deleted instance whose initialize awaits the preferences store
 * opening, then records that.
 */
#include "cache_service.h"

#include "core/preferences_store.h"

CacheService& CacheService::instance() {
    static auto* service = new CacheService();
    return *service;
}

CacheService& globalCacheService() {
    return CacheService::instance();
}

QCoro::Task<> CacheService::initialize() {
    co_await preferences::open();
    m_initialized = true;
}
