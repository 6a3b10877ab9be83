#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class ReplyTracker;

// The window's title with the number of unread chats (the buyer wrote last and the seller has
// not read it yet): the reply tracker's total, the same number the tray icon draws.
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

Q_SIGNALS:
    void countChanged();

private:
    explicit AwaitingReply(ReplyTracker& tracker);
    void follow();

    ReplyTracker& m_tracker;
    int m_count = 0;
};
