// A record read back from the local store (a chat or a message as the store keeps it: the
// marketplace's JSON as last read), decoded as the start-up and the conversations decode it and
// made into a list row and a bubble. A damaged row must give nothing rather than throw, what is
// stored must read back, and a record read back must be stored again with the same columns:
// what the program writes from what it read back must not drift from one run to the next.
#include "fuzz_common.h"

#include "core/json/json_util.h"
#include "core/rules/chat_row.h"
#include "services/stored_records.h"

#include <algorithm>
#include <cmath>

namespace {

// Equal, but for doubles read back to within a unit of the last place (the JSON library does
// not read every double it writes back exactly), and "0e400" read as not a number both times.
bool alike(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() && b.is_double()) {
        const double x = a.get_double();
        const double y = b.get_double();
        return x == y || (std::isnan(x) && std::isnan(y)) || std::fabs(x - y) <= 1e-15 * std::fabs(x);
    }
    if (a.is_object() && b.is_object()) {
        const boost::json::object& x = a.get_object();
        const boost::json::object& y = b.get_object();
        return x.size() == y.size() && std::all_of(x.begin(), x.end(), [&](const auto& entry) {
                   const boost::json::value* other = y.if_contains(entry.key());
                   return other && alike(entry.value(), *other);
               });
    }
    if (a.is_array() && b.is_array()) {
        const boost::json::array& x = a.get_array();
        const boost::json::array& y = b.get_array();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), alike);
    }
    return a == b;
}

} // namespace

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
    FUZZ_CHECK(alike(chats.front(), *decoded));

    const QString ownUserId = QStringLiteral("10000001");
    const store::ChatRecord stored = storedRecords::chatRecord(*decoded, ownUserId);
    // What is stored reads back (a number too big for a double is stored as null), and
    // storing what was read back writes the same row.
    const std::optional<boost::json::object> again = storedRecords::decode(stored.record);
    FUZZ_CHECK(again);
    // The columns are the same; the record's bytes may not be: the JSON library reads a
    // number with more digits than a double holds to within a unit of the last place only.
    const auto columns = [](store::ChatRecord r) {
        r.record.clear();
        return r;
    };
    FUZZ_CHECK(columns(storedRecords::chatRecord(*again, ownUserId)) == columns(stored));
    if (stored.record == json::encode(*decoded))
        FUZZ_CHECK(alike(*again, *decoded)); // nothing out of a double's range: all as read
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
    FUZZ_CHECK(messageAgain);
    const auto messageColumns = [](store::MessageRecord r) {
        r.record.clear();
        return r;
    };
    FUZZ_CHECK(messageColumns(storedRecords::messageRecord(*messageAgain, QStringLiteral("c"))) ==
               messageColumns(storedMessage));
    const rules::MessageRow bubble = rules::makeMessageRow(messages.front());
    FUZZ_CHECK(bubble.time.isEmpty() || bubble.time.size() == 5); // "HH:mm"
    return 0;
}
