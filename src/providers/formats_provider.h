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

    // What a screen reader says for a chat card and a message bubble (core/rules/spoken_text).
    Q_INVOKABLE static QString chatCardName(const QString& buyer, bool unread, const QString& unreadBadge,
                                            bool awaiting, const QString& listing, const QString& lastMessage,
                                            const QString& time, const QString& account);
    // delivery: 0 none (the buyer's), 1 sending, 2 sent, 3 read, 4 failed, 5 unknown.
    Q_INVOKABLE static QString messageName(const QString& author, const QString& text, const QString& time,
                                           int delivery);
};
