/*
 * Keeps the loading and error flags and derives the body from them. Each setter re-derives the
 * body even when its value is unchanged.
 */
#include "screen_state.h"

bool ScreenState::beginStart() {
    if (m_started)
        return false;
    m_started = true;
    return true;
}

void ScreenState::setLoading(bool value) {
    if (value != m_loading) {
        m_loading = value;
        Q_EMIT loadingChanged();
    }
    refreshBody();
}

void ScreenState::setError(std::optional<QString> error) {
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
    refreshBody();
}

// Precedence example: while loading with an error text, the body is Loading.
void ScreenState::refreshBody() {
    Body body = Body::List;
    if (showsLoading())
        body = Body::Loading;
    else if (showsError())
        body = Body::Error;
    else if (isEmpty())
        body = Body::Empty;
    if (body != m_body) {
        m_body = body;
        Q_EMIT bodyChanged();
    }
}
