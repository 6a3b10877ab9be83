#include "chat_store.h"
#include "routes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <functional>
#include <variant>

namespace sandbox {

namespace {

constexpr int kMaxLimit = 100;
constexpr int kMaxOffset = 1000;
constexpr int kMaxTextLength = 1000;

ApiResponse validationError(const QString& field, const QString& problem) {
    return jsonAnswer(QJsonObject{{"error", QJsonObject{{"code", 400},
                                                        {"message", "Validation error"},
                                                        {"fields", QJsonObject{{field, problem}}}}}},
                      400);
}

// An integer query parameter within [min, max]; the default when absent.
std::optional<int> intParam(const QUrlQuery& query, const QString& name, int fallback, int min, int max) {
    if (!query.hasQueryItem(name))
        return fallback;
    bool ok = false;
    const int value = query.queryItemValue(name).toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

struct Window {
    int limit = kMaxLimit;
    int offset = 0;
};

std::variant<Window, ApiResponse> windowOf(const QUrlQuery& query) {
    Window w;
    const std::optional<int> limit = intParam(query, "limit", kMaxLimit, 1, kMaxLimit);
    if (!limit)
        return validationError("limit", QStringLiteral("must be between 1 and %1").arg(kMaxLimit));
    const std::optional<int> offset = intParam(query, "offset", 0, 0, kMaxOffset);
    if (!offset)
        return validationError("offset", QStringLiteral("must be between 0 and %1").arg(kMaxOffset));
    w.limit = *limit;
    w.offset = *offset;
    return w;
}

// The token's seller must own the account in the path.
bool owns(const SandboxServer::Seller* seller, const ApiRequest& request) {
    return request.params.value("user_id") == QString::number(seller->profile.value("id").toInteger());
}

ApiResponse forbidden() {
    return jsonError(403, QStringLiteral("Forbidden"));
}
ApiResponse chatNotFound() {
    return jsonError(404, QStringLiteral("Chat not found"));
}

ApiResponse localJson(const QJsonObject& o, const ApiRequest& request, int status = 200) {
    return jsonAnswer(withLocalAddresses(o, request.baseUrl).toObject(), status);
}

ApiResponse listChats(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store) {
    const auto window = windowOf(request.query);
    if (const auto* error = std::get_if<ApiResponse>(&window))
        return *error;
    const auto [limit, offset] = std::get<Window>(window);

    // The marketplace lists listing chats only unless asked for more.
    QSet<QString> types{QStringLiteral("u2i")};
    if (request.query.hasQueryItem("chat_types")) {
        types.clear();
        for (const QString& t :
             request.query.queryItemValue("chat_types").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (t != QLatin1String("u2i") && t != QLatin1String("u2u") && t != QLatin1String("a2u"))
                return validationError("chat_types", QStringLiteral("unknown chat type \"%1\"").arg(t));
            types.insert(t);
        }
    }
    const bool unreadOnly = request.query.queryItemValue("unread_only") == QLatin1String("true");
    QSet<qint64> itemIds;
    for (const QString& id :
         request.query.queryItemValue("item_ids").split(QLatin1Char(','), Qt::SkipEmptyParts))
        itemIds.insert(id.toLongLong());

    QJsonArray page;
    int skipped = 0;
    for (const SandboxChat& chat : store.chatsOf(seller)) {
        if (!types.contains(ChatStore::isU2u(chat) ? QStringLiteral("u2u") : QStringLiteral("u2i")))
            continue;
        if (unreadOnly && !ChatStore::hasUnread(chat))
            continue;
        if (!itemIds.isEmpty() &&
            !itemIds.contains(chat.context.value("value").toObject().value("id").toInteger()))
            continue;
        if (skipped++ < offset)
            continue;
        if (page.size() >= limit)
            break;
        page.append(ChatStore::chatJson(chat));
    }
    return localJson(QJsonObject{{"chats", page}}, request);
}

ApiResponse history(const ApiRequest& request, const SandboxChat& chat) {
    const auto window = windowOf(request.query);
    if (const auto* error = std::get_if<ApiResponse>(&window))
        return *error;
    const auto [limit, offset] = std::get<Window>(window);
    // Newest first, as the marketplace answers.
    QJsonArray messages;
    for (qsizetype i = chat.messages.size() - 1 - offset; i >= 0 && messages.size() < limit; --i)
        messages.append(chat.messages[i]);
    return localJson(QJsonObject{{"messages", messages}}, request);
}

// Only {"message":{"text":"..."},"type":"text"} with 1 to 1000 characters is accepted.
ApiResponse sendText(const ApiRequest& request, const SandboxServer::Seller& seller, ChatStore& store,
                     SandboxChat& chat) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return jsonError(400, QStringLiteral("Bad Request: the body must be a JSON object"));
    const QJsonObject body = doc.object();
    const QJsonValue text = body.value("message").toObject().value("text");
    if (!body.value("message").isObject() || !text.isString())
        return validationError("message.text", QStringLiteral("is required"));
    if (body.value("type") != QLatin1String("text"))
        return validationError("type", QStringLiteral("must be \"text\""));
    if (text.toString().trimmed().isEmpty())
        return validationError("message.text", QStringLiteral("must not be empty"));
    if (text.toString().toUcs4().size() > kMaxTextLength)
        return validationError("message.text",
                               QStringLiteral("must be at most %1 characters").arg(kMaxTextLength));

    const QJsonObject stored = store.addMessage(seller, chat, false, text.toString());
    QJsonObject answer;
    for (const char* key : {"content", "created", "direction", "id", "type"})
        answer.insert(QLatin1String(key), stored.value(QLatin1String(key)));
    return jsonAnswer(answer);
}

using ChatHandler = std::function<ApiResponse(const ApiRequest&, const SandboxServer::Seller&, SandboxChat&)>;

// The owner check and the chat look-up every per-chat route starts with.
RouteTable::Handler perChat(ChatStore& store, ChatHandler handler) {
    return [&store, handler = std::move(handler)](const ApiRequest& request,
                                                  const SandboxServer::Seller* seller) {
        if (!owns(seller, request))
            return forbidden();
        SandboxChat* chat = store.find(*seller, request.params.value("chat_id"));
        return chat ? handler(request, *seller, *chat) : chatNotFound();
    };
}

} // namespace

void addMessengerRoutes(RouteTable& routes, ChatStore& store) {
    const auto bearer = RouteTable::Access::Bearer;
    routes.add("GET", "/messenger/v2/accounts/:user_id/chats", bearer,
               [&store](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return owns(seller, request) ? listChats(request, *seller, store) : forbidden();
               });
    routes.add("GET", "/messenger/v2/accounts/:user_id/chats/:chat_id", bearer,
               perChat(store, [](const ApiRequest& request, const SandboxServer::Seller&, SandboxChat& chat) {
                   return localJson(ChatStore::chatJson(chat), request);
               }));
    routes.add("GET", "/messenger/v3/accounts/:user_id/chats/:chat_id/messages", bearer,
               perChat(store, [](const ApiRequest& request, const SandboxServer::Seller&, SandboxChat& chat) {
                   return history(request, chat);
               }));
    // The marketplace documents v1; v2 answers the same, for clients that try it.
    for (const char* version : {"v1", "v2"}) {
        routes.add(
            "POST", QStringLiteral("/messenger/%1/accounts/:user_id/chats/:chat_id/messages").arg(version),
            bearer,
            perChat(store, [&store](const ApiRequest& request, const SandboxServer::Seller& seller,
                                    SandboxChat& chat) { return sendText(request, seller, store, chat); }));
    }
    routes.add("POST", "/messenger/v1/accounts/:user_id/chats/:chat_id/read", bearer,
               perChat(store, [](const ApiRequest&, const SandboxServer::Seller&, SandboxChat& chat) {
                   ChatStore::markRead(chat);
                   return jsonAnswer(QJsonObject{{"ok", true}});
               }));
}

} // namespace sandbox
