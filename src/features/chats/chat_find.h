#pragma once

#include "features/chats/message_list_model.h"

#include <QList>
#include <QObject>
#include <QString>

// Ctrl+F in a conversation: the text looked for, the bubbles that hold it, and which one is
// current. The matches follow the bubbles as they change; the one shown stays current.
class ChatFind : public QObject {
    Q_OBJECT
public:
    explicit ChatFind(MessageListModel& model, QObject* parent = nullptr) : QObject(parent), m_model(model) {}

    QString text() const { return m_text; }
    void setText(const QString& text);
    int count() const { return int(m_found.size()); }
    // The current match's position in the list; -1 for none.
    int position() const { return m_index >= 0 && m_index < m_found.size() ? m_found[m_index] : -1; }
    // Its number among the matches; -1 for none.
    int index() const { return m_index; }
    // The next (older: -1, newer: +1) match, round the ends.
    void step(int step);
    // The bubbles changed: the matches are found again.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    MessageListModel& m_model;
    QString m_text;
    QList<int> m_found;
    int m_index = -1;
};
