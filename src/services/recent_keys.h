#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A set of texts that keeps only the most recently inserted ones: what a long run keeps adding
// (announced messages, tokens to mask) stays within a fixed size. Inserting a key again makes
// it the newest.
class RecentKeys {
public:
    explicit RecentKeys(qsizetype capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

    // Gives the key pushed out to make room, if any.
    std::optional<QString> insert(const QString& key) {
        remove(key);
        m_order.insert(++m_clock, key);
        m_stamp.insert(key, m_clock);
        if (m_stamp.size() <= m_capacity) {
            return std::nullopt;
        }
        const auto oldest = m_order.begin();
        const QString evicted = oldest.value();
        m_stamp.remove(evicted);
        m_order.erase(oldest);
        return evicted;
    }
    bool contains(const QString& key) const { return m_stamp.contains(key); }
    // Removes the key; gives whether it was there.
    bool remove(const QString& key) {
        const auto it = m_stamp.constFind(key);
        if (it == m_stamp.cend()) {
            return false;
        }
        m_order.remove(it.value());
        m_stamp.erase(it);
        return true;
    }
    void clear() {
        m_stamp.clear();
        m_order.clear();
    }
    qsizetype size() const { return m_stamp.size(); }
    qsizetype capacity() const { return m_capacity; }
    QStringList keys() const { return m_order.values(); } // oldest first

private:
    qsizetype m_capacity;
    quint64 m_clock = 0;
    QHash<QString, quint64> m_stamp;
    QMap<quint64, QString> m_order;
};
