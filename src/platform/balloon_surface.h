#pragma once

#include <QString>

#include <functional>

// Where balloon messages appear: the tray icon, where a tray exists. The notification backend
// of platforms without a desktop notification service shows through the current surface.
class BalloonSurface {
public:
    virtual ~BalloonSurface();
    // The balloon can be seen (a tray icon is visible).
    virtual bool canShowBalloon() const = 0;
    virtual void showBalloon(const QString& title, const QString& body) = 0;

    // A click on the balloon last shown. Set by the backend that shows through the surface.
    std::function<void()> onBalloonClicked;

    static BalloonSurface* current();
    // The surface registers itself while it lives; nullptr unregisters.
    static void setCurrent(BalloonSurface* surface);
};
