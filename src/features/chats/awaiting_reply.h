#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// How many chats await the seller's reply (their last message is the buyer's), for the
// window's title. Each chat list tells its own count; the one opened last that is still
// open speaks for the window.
class AwaitingReply : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY countChanged)
public:
    static constexpr const char* kAppTitle = "Quillo Desktop";

    static AwaitingReply& instance();
    static AwaitingReply* create(QQmlEngine*, QJSEngine*);

    int count() const;
    // "Quillo Desktop", or "(N) Quillo Desktop" while N chats await a reply.
    QString windowTitle() const;
    static QString titleFor(int count);

    // A list's count; the first report puts the list in front.
    void report(QObject* list, int count);
    void withdraw(QObject* list);

Q_SIGNALS:
    void countChanged();

private:
    AwaitingReply() = default;
    struct Entry {
        QPointer<QObject> list;
        int count = 0;
    };
    QList<Entry> m_lists; // the front one last
};
