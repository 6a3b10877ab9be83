#include "chat_pane.h"

#include "providers/router_provider.h"

namespace {

const QString kChatScreen = QStringLiteral("ChatScreen");

} // namespace

ChatPane::ChatPane(QObject* parent) : QObject(parent) {
    connect(&Router::instance(), &Router::pageClosed, this, [this](int id, const QVariant&) {
        if (id == 0 || id != m_pageId)
            return;
        m_pageId = 0;
        Q_EMIT pushedChanged();
        // The user went back from the page: no chat is chosen any more. Closed because the
        // window widened: the chat stays, now beside the list.
        if (!m_moving && !m_chat.isEmpty()) {
            m_chat.clear();
            Q_EMIT chatChanged();
        }
    });
}

QString ChatPane::keyOf(const QVariantMap& args) {
    return args.value(QStringLiteral("account")).toString() + QLatin1Char('/') +
           args.value(QStringLiteral("chatId")).toString();
}

void ChatPane::setWide(bool wide) {
    if (wide == m_wide)
        return;
    m_wide = wide;
    if (wide && m_pageId != 0) {
        // The page is the top one while this list's layout is followed.
        m_moving = true;
        Router::instance().pop();
        m_moving = false;
    } else if (!wide && !m_chat.isEmpty()) {
        pushPage();
    }
    Q_EMIT wideChanged();
}

void ChatPane::open(const QVariantMap& args) {
    // Chosen again beside the list: it is already shown, with what is typed in it.
    if (m_wide && !m_chat.isEmpty() && keyOf(args) == keyOf(m_chat))
        return;
    m_chat = args;
    Q_EMIT chatChanged();
    if (!m_wide) {
        // Another chat chosen from over the list (Alt+Down on its page): it takes that page's place.
        if (m_pageId != 0) {
            m_moving = true;
            Router::instance().pop();
            m_moving = false;
        }
        pushPage();
    }
}

void ChatPane::close() {
    if (m_chat.isEmpty())
        return;
    m_chat.clear();
    Q_EMIT chatChanged();
}

void ChatPane::pushPage() {
    m_pageId = Router::instance().push(kChatScreen, m_chat);
    Q_EMIT pushedChanged();
}
