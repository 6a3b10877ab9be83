#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// Shows the mark for a moment, then hands over to the accounts hub.
class SplashScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    using QObject::QObject;

    bool shown() const { return m_shown; }
    void setShown(bool shown);

    Q_INVOKABLE void start();
    QCoro::Task<> run();

Q_SIGNALS:
    void shownChanged();

private:
    bool m_shown = true;
};

class OnboardingScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    Q_INVOKABLE void begin();
};
