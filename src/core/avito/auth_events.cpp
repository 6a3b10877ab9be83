/*
 * Holds the one process-wide AuthEvents, made on first use and never deleted.
 */
#include "auth_events.h"

AuthEvents& AuthEvents::instance() {
    static auto* events = new AuthEvents();
    return *events;
}
