#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The Russian number formats of core/rules/formats for the views that compose a text
// themselves ("Стоимость: 1 500 ₽ на 7 дней"); a view never formats a number on its own.
class FormatsProvider : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Formats)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QString rubles(double amount);
    Q_INVOKABLE static QString rublesWithKopecks(double amount);
    Q_INVOKABLE static QString rublesOf(const QVariant& value);
    Q_INVOKABLE static QString groupedNumber(double n);
    Q_INVOKABLE static QString percentText(double percent);
    Q_INVOKABLE static QString daysText(double n);
    Q_INVOKABLE static QString minutesText(double n);
    Q_INVOKABLE static QString countText(double n, const QString& one, const QString& few,
                                         const QString& many);
};
