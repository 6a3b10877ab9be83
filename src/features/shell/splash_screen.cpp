/*
 * Drives the splash and onboarding screens: run waits two scaled pauses and then routes to
 * /accounts, unless the splash was hidden by the end of the first pause, while begin routes there
 * at once, logging around the call.
 */
#include "splash_screen.h"

#include "core/console.h"
#include "core/timing.h"
#include "providers/router_provider.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

void SplashScreenState::setShown(bool shown) {
    if (shown != m_shown) {
        m_shown = shown;
        Q_EMIT shownChanged();
    }
}

void SplashScreenState::start() {
    run();
}

QCoro::Task<> SplashScreenState::run() {
    // The guard lets each resumption see whether the object was destroyed during the sleep.
    QPointer<SplashScreenState> self(this);
    co_await QCoro::sleepFor(timing::scaled(timing::kSplashFirstWait));
    if (!self || !self->m_shown) {
        co_return;
    }
    co_await QCoro::sleepFor(timing::scaled(timing::kSplashSecondWait));
    if (!self) {
        co_return;
    }
    Router::instance().go(QStringLiteral("/accounts"));
}

void OnboardingScreenState::begin() {
    console::line(QStringLiteral("Кнопка \"Начать\" нажата!"));
    console::line(QStringLiteral("Переход к экрану аккаунтов..."));
    Router::instance().go(QStringLiteral("/accounts"));
    console::line(QStringLiteral("Навигация выполнена успешно"));
}
