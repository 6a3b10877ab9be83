#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// The one process-wide network manager: keeps connections alive between the many
// requests screens make in a row. Lives on the UI thread for the whole run.
QNetworkAccessManager& networkManager();

// Tells the interface that the marketplace asked the program to slow down: a request is
// waiting before it is sent again. The message bar connects here; the console gets a
// "⏳" line either way.
class RateLimitNotifier : public QObject {
    Q_OBJECT
public:
    static RateLimitNotifier& instance();

    // "Слишком много запросов к Avito: повтор через N с"
    static QString text(int seconds);

signals:
    // seconds: how long the request waits (as the marketplace asked, at least 1).
    void rateLimited(int seconds);

private:
    RateLimitNotifier() = default;
};
