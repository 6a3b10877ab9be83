// A history answer in any of the shapes the peer uses: parsed into messages, sorted as the
// chat screen sorts them, and made into bubbles.
#include "fuzz_common.h"

#include "core/avito/messenger_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "core/rules/message_content.h"
#include "core/rules/message_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    std::optional<QList<avito::MessageObject>> history;
    try {
        history = avito::messagesFromAnswer(fuzz::bytes(data, size));
    } catch (const Exception&) {
        return 0; // not JSON: the next endpoint is tried
    }
    if (!history)
        return 0;
    QList<avito::MessageObject>& messages = *history;

    rules::sortMessagesByCreated(messages);
    for (qsizetype i = 1; i < messages.size(); ++i) {
        FUZZ_CHECK(rules::createdOf(messages[i - 1]).value_or(0) <=
                   rules::createdOf(messages[i]).value_or(0));
    }

    for (const avito::MessageObject& message : std::as_const(messages)) {
        const rules::MessageRow row = rules::makeMessageRow(message);
        FUZZ_CHECK(row.time.isEmpty() || row.time.size() == 5); // "HH:mm"
        if (row.item)
            FUZZ_CHECK(!row.item->title.isEmpty());
        rules::getMessageText(message, rules::Variant::Monitor);
        // An own text in the history settles a send whose outcome was unknown.
        const boost::json::value* content = message.if_contains("content");
        const boost::json::value* text =
            content && content->is_object() ? content->get_object().if_contains("text") : nullptr;
        const std::optional<qint64> created = rules::createdOf(message);
        if (rules::isMyMessage(message) && text && text->is_string() && created) {
            FUZZ_CHECK(
                avito::historyContainsSentText(messages, json::toQString(text->get_string()), *created));
        }
    }
    return 0;
}
