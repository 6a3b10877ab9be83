#pragma once

#include "features/search/search_hit_model.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The search across every account's stored chats and messages, as the seller types. One
// search runs at a time on the store's reader; keystrokes meanwhile leave only the latest
// text waiting, and an answer for a text the field no longer holds is dropped, so a slow
// early keystroke never overwrites the hits of a later one.
class StoreSearchState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(SearchHitModel* hits READ hits CONSTANT)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // What the list's place says instead of hits ("" while hits are shown).
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY statusChanged)
    // The text the shown hits answer.
    Q_PROPERTY(QString answeredQuery READ answeredQuery NOTIFY statusChanged)
public:
    // At most this many chats and this many messages.
    static constexpr int kLimit = 50;
    enum class Status { Idle, Unavailable, Searching, NoResults, Results };
    Q_ENUM(Status)

    explicit StoreSearchState(QObject* parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    SearchHitModel* hits() { return &m_hits; }
    Status status() const;
    QString statusText() const;
    bool searching() const { return m_running; }
    QString answeredQuery() const { return m_answered; }

    // The chat screen's arguments for the hit at this place: the chat, its account, and the
    // message to open at (none for a chat hit); empty out of range.
    Q_INVOKABLE QVariantMap argsAt(int position) const;
    // Opens that conversation over the current page.
    Q_INVOKABLE void open(int position);

Q_SIGNALS:
    void queryChanged();
    void statusChanged();
    // The hits of this text are shown.
    void answered(const QString& query);

private:
    void schedule();
    QCoro::Task<> run();

    SearchHitModel m_hits;
    QString m_query;
    QString m_answered;
    bool m_running = false;
    bool m_failed = false;
};
