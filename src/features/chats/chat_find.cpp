/*
 * Keeps the find state in step with the model: setText and refresh ask the model for the matching
 * positions, step walks round them, and each change emits changed().
 */
#include "chat_find.h"

void ChatFind::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_index = -1;
    refresh();
}

void ChatFind::refresh() {
    const int held = position();
    m_found = m_model.setSearch(m_text);
    if (m_found.isEmpty()) {
        m_index = -1;
    } else {
        // The match shown stays current; a new search starts at the newest one.
        const qsizetype again = m_found.indexOf(held);
        m_index = again >= 0 ? int(again) : int(m_found.size()) - 1;
    }
    Q_EMIT changed();
}

void ChatFind::step(int step) {
    if (m_found.isEmpty())
        return;
    const int n = int(m_found.size());
    // The double modulo keeps negative steps in range: index 0, step -1, three matches gives 2.
    m_index = ((m_index + step) % n + n) % n;
    Q_EMIT changed();
}
