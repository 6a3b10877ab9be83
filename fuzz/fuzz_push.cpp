// A relay text frame: decoded and read as the push channel reads it, and every line the
// channel would log made and masked. No remembered token may survive in any of them.
#include "fuzz_common.h"

#include "core/exception.h"
#include "services/push_frames.h"
#include "services/push_log.h"

#include <QStringList>

namespace {

// Two subscriptions' tokens, one containing the other, as the relay's seeds carry them.
const QStringList& secrets() {
    static const QStringList tokens = [] {
        const QStringList t{QStringLiteral("sandbox-token-5f3a9c2e"), QStringLiteral("5f3a9c2e")};
        pushlog::rememberSecret(QStringLiteral("client-a"), t[0]);
        pushlog::rememberSecret(QStringLiteral("client-b"), t[1]);
        return t;
    }();
    return tokens;
}

void checkMasked(const QString& line) {
    const QString shown = pushlog::redact(line);
    for (const QString& token : secrets())
        FUZZ_CHECK(!shown.contains(token));
}

// Every `access_token` member at any depth reads as the mask.
bool tokensMasked(const boost::json::value& v) {
    if (const auto* o = v.if_object()) {
        for (const auto& member : *o) {
            if (member.key() == "access_token") {
                if (!member.value().is_string() || member.value().get_string() != "***")
                    return false;
            } else if (!tokensMasked(member.value())) {
                return false;
            }
        }
    } else if (const auto* a = v.if_array()) {
        for (const auto& item : *a) {
            if (!tokensMasked(item))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    secrets();
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const boost::json::object message = pushframes::decode(frame);
        FUZZ_CHECK(tokensMasked(pushlog::masked(message)));
        checkMasked(pushlog::maskedJson(message));
        const QString type = pushframes::typeOf(message);
        if (type == QLatin1String("notification")) {
            if (const auto n = pushframes::notification(message)) {
                FUZZ_CHECK(!n->title.isEmpty() || message.at("data").as_object().contains("title"));
                checkMasked(n->title + QStringLiteral(" - ") + n->body);
            }
        } else if (type == QLatin1String("message_new")) {
            if (const auto m = pushframes::newMessage(message))
                checkMasked(m->chatTitle + QStringLiteral(" - ") + m->text);
        } else if (type == QLatin1String("message_read")) {
            if (const auto r = pushframes::messageRead(message))
                checkMasked(r->chatId + QStringLiteral(", message=") + r->messageId);
        } else if (type == QLatin1String("error")) {
            checkMasked(pushframes::errorLogText(message));
            if (const auto text = pushframes::errorMessage(message))
                checkMasked(*text);
        } else {
            checkMasked(type);
        }
    } catch (const Exception&) {
        return 0; // the channel drops the frame with a logged error
    }
    return 0;
}
