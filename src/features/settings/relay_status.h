#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The settings screen's view of the push relay: its address and, per subscribed account, whether
// the relay delivers that account's messages at once, as the relay last answered.
class RelayStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    // [{ name, on, text }] in account order.
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
public:
    explicit RelayStatus(QObject* parent = nullptr);

    QString address() const;
    bool connected() const;
    QVariantList accounts() const;

Q_SIGNALS:
    void changed();
};
