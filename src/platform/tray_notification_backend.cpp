/*
 * Shows notifications as balloons on the process-wide BalloonSurface, a single global pointer that
 * setCurrent() installs and that a surface's destructor clears when it is the current one.
 * initialize() and show() both look the surface up when called, so a tray icon created later is
 * still found.
 */
#include "tray_notification_backend.h"

#include "balloon_surface.h"
#include "core/exception.h"

namespace {
BalloonSurface* g_surface = nullptr;
} // namespace

BalloonSurface::~BalloonSurface() {
    if (g_surface == this) {
        g_surface = nullptr;
    }
}

BalloonSurface* BalloonSurface::current() {
    return g_surface;
}

void BalloonSurface::setCurrent(BalloonSurface* surface) {
    g_surface = surface;
}

QCoro::Task<std::optional<bool>> TrayNotificationBackend::initialize(TapCallback onTap) {
    m_onTap = std::move(onTap);
    // The tray icon comes after the service's first initialisation at start-up; until it
    // does, the service tries again at its next notification.
    BalloonSurface* surface = BalloonSurface::current();
    co_return surface != nullptr && surface->canShowBalloon();
}

QCoro::Task<> TrayNotificationBackend::show(qint32, const QString& title, const QString& body,
                                            const QString& payload) {
    BalloonSurface* surface = BalloonSurface::current();
    if (!surface || !surface->canShowBalloon()) {
        throw Exception(QStringLiteral("нет значка в трее"));
    }
    m_lastPayload = payload;
    // Each show replaces the click handler, which reads m_lastPayload when clicked, so a click
    // always reports the newest balloon's payload.
    surface->onBalloonClicked = [this] {
        if (m_onTap) {
            m_onTap(m_lastPayload);
        }
    };
    surface->showBalloon(title, body);
    co_return;
}
