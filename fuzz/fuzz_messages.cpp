// A history answer in any of the shapes the peer uses: parsed into messages, sorted as the
// chat screen sorts them, and made into bubbles.
#include "fuzz_common.h"

#include "core/avito/messenger_api.h"
#include "core/exception.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "core/rules/message_content.h"
#include "core/rules/message_records.h"

using rules::MessageKind;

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
        FUZZ_CHECK(row.imageUrl.isEmpty() || row.kind == MessageKind::Image);
        if (row.item)
            FUZZ_CHECK(!row.item->title.isEmpty());
        rules::getMessageText(message, rules::Variant::Monitor);
        // A typed message's short text is what its bubble shows.
        if (const std::optional<QString> typed = rules::typedContentText(message))
            FUZZ_CHECK(*typed == row.text);
        const bool sent =
            avito::historyContainsSentText(messages, row.text, rules::createdOf(message).value_or(0));
        (void)sent;
    }
    return 0;
}
