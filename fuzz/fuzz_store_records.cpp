// A record read back from the local store (a chat or a message as the store keeps it: the
// marketplace's JSON as last read), decoded as the start-up and the conversations decode it and
// made into a list row and a bubble. A damaged row must give nothing rather than throw, and a
// record that decodes must be stored again as the same row: what the program writes from what
// it read back must not drift from one run to the next.
#include "fuzz_common.h"

#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "services/stored_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    const QByteArrayView bytes = fuzz::bytes(data, size);
    const std::optional<boost::json::object> decoded = storedRecords::decode(bytes);

    // As a chat: the list the start-up decodes skips what does not decode, and keeps the rest.
    store::ChatRecord chat;
    chat.record = bytes.toByteArray();
    const store::ChatRecord damaged{{}, 0, 0, {}, {}, {}, {}, QByteArray("{\"id\":")};
    const QList<avito::ChatObject> chats = storedRecords::decodeChats({damaged, chat, damaged});
    FUZZ_CHECK(chats.size() == (decoded ? 1 : 0));
    if (!decoded)
        return 0;
    FUZZ_CHECK(chats.front() == *decoded);

    const QString ownUserId = QStringLiteral("10000001");
    const store::ChatRecord stored = storedRecords::chatRecord(*decoded, ownUserId);
    const std::optional<boost::json::object> again = storedRecords::decode(stored.record);
    FUZZ_CHECK(again && *again == *decoded);
    FUZZ_CHECK(storedRecords::chatRecord(*again, ownUserId) == stored);
    const QList<rules::ChatRow> rows =
        rules::makeChatRows(chats, ownUserId, rules::Variant::AllChats, fuzz::now());
    for (const rules::ChatRow& row : rows) {
        row.lastMessageText();
        row.interlocutorName();
        row.productInfo();
    }

    // As a message of a conversation opened offline.
    store::MessageRecord message;
    message.record = bytes.toByteArray();
    const QList<avito::MessageObject> messages = storedRecords::decodeMessages({message});
    FUZZ_CHECK(messages.size() == 1);
    const store::MessageRecord storedMessage =
        storedRecords::messageRecord(messages.front(), QStringLiteral("c"));
    const std::optional<boost::json::object> messageAgain = storedRecords::decode(storedMessage.record);
    FUZZ_CHECK(messageAgain && *messageAgain == messages.front());
    FUZZ_CHECK(storedRecords::messageRecord(*messageAgain, QStringLiteral("c")) == storedMessage);
    const rules::MessageRow bubble = rules::makeMessageRow(messages.front());
    FUZZ_CHECK(bubble.time.isEmpty() || bubble.time.size() == 5); // "HH:mm"
    return 0;
}
