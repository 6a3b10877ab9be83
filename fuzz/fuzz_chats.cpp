// A chats answer as the marketplace sends it: parsed into records, then every presentation
// rule and the list rows of each variant, with the promises the chat list relies on.
#include "fuzz_common.h"

#include "core/avito/messenger_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_filter.h"
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "core/rules/message_records.h"

#include <QStringList>

using rules::Variant;

namespace {

// Nobody, then the first participant of the first chat: both sides of every "other party"
// rule run.
QStringList holders(const QList<avito::ChatObject>& chats) {
    // The list starts with an empty id so every rule runs with no holder. A second id is added
    // only when the first chat's first "users" entry is an object whose "id" idText turns into
    // text.
    QStringList ids{QString()};
    if (chats.isEmpty())
        return ids;
    const boost::json::value* users = chats.front().if_contains("users");
    // Each shape test guards the next access, because get_array and get_object do not check the
    // kind. A "users" that is a string, an empty array, or an array whose first item is a number
    // stops here and leaves only the empty holder.
    if (users && users->is_array() && !users->get_array().empty() && users->get_array()[0].is_object()) {
        if (const auto* id = users->get_array()[0].get_object().if_contains("id")) {
            if (auto text = json::idText(*id))
                ids << *text;
        }
    }
    return ids;
}

// Builds the list rows for one holder and one variant, then checks what the chat list relies on.
// There must be one row per chat, each with a non-empty title, card id and interlocutor name, and
// no row may have a time label without a last-message time.
void checkRows(const QList<avito::ChatObject>& chats, const QString& holder, Variant variant) {
    const QDateTime now = fuzz::now();
    QList<rules::ChatRow> rows = rules::makeChatRows(chats, holder, variant, now);
    FUZZ_CHECK(rows.size() == chats.size());
    for (const rules::ChatRow& row : std::as_const(rows)) {
        FUZZ_CHECK(!row.title().isEmpty());
        FUZZ_CHECK(!row.cardId().isEmpty());
        FUZZ_CHECK(!row.interlocutorName().isEmpty());
        FUZZ_CHECK(row.lastCreated.has_value() || row.timeLabel().isEmpty());
    }
    // The same clock again changes no label, so the minute tick redraws nothing.
    FUZZ_CHECK(rules::refreshTimeLabels(rows, now) == 0);

    // For every filter, the shown values must be valid row indexes in strictly increasing order,
    // so they keep list order and never repeat. The "all" filter with an empty search must show
    // every row.
    for (rules::ChatFilter filter : rules::kChatFilters) {
        const QList<int> shown = rules::filterRows(rows, filter, QString(), now);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            FUZZ_CHECK(shown[i] >= 0 && shown[i] < rows.size());
            FUZZ_CHECK(i == 0 || shown[i - 1] < shown[i]);
        }
        if (filter == rules::ChatFilter::all)
            FUZZ_CHECK(shown.size() == rows.size());
    }
    // Typing a card's title always finds that card.
    for (qsizetype i = 0; i < rows.size() && i < 8; ++i) {
        // Only the first eight rows are searched by their own title, which bounds the work on long
        // lists. Each searched row's index must be among the results.
        const QList<int> found = rules::filterRows(rows, rules::ChatFilter::all, rows[i].title(), now);
        FUZZ_CHECK(found.contains(int(i)));
    }
    // Moving the clock a day ahead runs the refresh path where labels can change; its count is not
    // checked.
    rules::refreshTimeLabels(rows, now.addDays(1));
}

// Runs the other screens' rules on one chat. Only the titles and the shop name must be non-empty;
// the other results just must not crash.
void otherScreens(const avito::ChatObject& chat, const QString& holder) {
    for (Variant v : {Variant::ChatScreen, Variant::Monitor, Variant::Statistics}) {
        FUZZ_CHECK(!rules::getChatTitle(chat, holder, v).isEmpty());
        rules::getProductInfo(&chat, v);
        rules::getChatAvatar(chat, holder, v);
        rules::getLastMessageText(chat, v);
    }
    FUZZ_CHECK(!rules::getShopName(&chat, holder).isEmpty());
    rules::getInterlocutorAvatar(&chat, holder);
    rules::getItemUrl(&chat);
    rules::getLastMessageTime(chat, fuzz::now());
    // The last message is read only when "last_message" is an object, and its fallback must always
    // have exactly four members.
    if (const boost::json::value* last = chat.if_contains("last_message"); last && last->is_object()) {
        const avito::MessageObject& message = last->get_object();
        rules::getSenderName(chat, message);
        rules::getMessageText(message, Variant::Monitor);
        const avito::MessageObject fallback = rules::fallbackMessage(message);
        FUZZ_CHECK(fallback.size() == 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    QList<avito::ChatObject> chats;
    bool hasList = false;
    try {
        chats = avito::chatsFromAnswer(fuzz::bytes(data, size), &hasList);
    } catch (const Exception&) {
        return 0; // not a JSON object: the screen shows the error
    }
    // An answer without a list may yield no chats.
    FUZZ_CHECK(hasList || chats.isEmpty());

    // Every check runs once per holder, so when a participant id is found, rows and screens are
    // checked both with and without an owner.
    for (const QString& holder : holders(chats)) {
        for (Variant v : {Variant::ChatList, Variant::AllChats})
            checkRows(chats, holder, v);
        for (const avito::ChatObject& chat : std::as_const(chats))
            otherScreens(chat, holder);
    }

    // After sorting, each chat's last-message time must be no earlier than the next chat's. A
    // missing time compares as 0.
    rules::sortChatsNewestFirst(chats);
    for (qsizetype i = 1; i < chats.size(); ++i) {
        FUZZ_CHECK(rules::lastMessageCreated(chats[i - 1]).value_or(0) >=
                   rules::lastMessageCreated(chats[i]).value_or(0));
    }
    return 0;
}
