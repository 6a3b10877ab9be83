// A relay text frame: decoded and read as the push channel reads it, and every line the
// channel would log made and masked. No remembered token may survive in any of them.
#include "fuzz_common.h"

#include "services/push_log.h"
#include "wire/frames.h"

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

QString q(const std::string& text) {
    return QString::fromStdString(text);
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
        const boost::json::object message = wire::decode(frame.toStdString());
        FUZZ_CHECK(tokensMasked(pushlog::masked(message)));
        checkMasked(pushlog::maskedJson(message));
        const std::string type = wire::typeOf(message);
        if (type == wire::kNotification) {
            if (const auto n = wire::readNotification(message)) {
                FUZZ_CHECK(!n->title.empty() || message.at("data").as_object().contains("title"));
                checkMasked(q(n->title) + QStringLiteral(" - ") + q(n->body));
            }
        } else if (type == wire::kMessageNew) {
            if (const auto m = wire::readNewMessage(message))
                checkMasked(q(m->chatTitle) + QStringLiteral(" - ") + q(m->text));
        } else if (type == wire::kMessageRead) {
            if (const auto r = wire::readMessageRead(message))
                checkMasked(q(r->chatId) + QStringLiteral(", message=") + q(r->messageId));
        } else if (type == wire::kError) {
            checkMasked(q(wire::errorLogText(message)));
            if (const auto text = wire::errorMessage(message))
                checkMasked(q(*text));
        } else {
            checkMasked(q(type));
        }
    } catch (const wire::FrameError&) {
        return 0; // the channel drops the frame with a logged error
    }
    return 0;
}
