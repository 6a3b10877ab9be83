// Presentation rules of chats and messages, per screen variant, as tables of records.
#include "core/rules/chat_row.h"
#include "core/rules/chat_rules.h"
#include "core/rules/message_content.h"
#include "core/rules/message_records.h"

#include <QTest>

using rules::Variant;

// Registers the enums so that they can be data columns in the table-driven tests.
Q_DECLARE_METATYPE(Variant)
Q_DECLARE_METATYPE(rules::ChatFilter)

namespace {

// The account holder's own user id in every record below.
const QString kOwn = QStringLiteral("100");
// Written where a rule gives none.
const QString kNone = QStringLiteral("<none>");

// Parses a test record from text. as_object throws if the text is not a JSON object, so every
// record string in the tables must be one.
boost::json::object obj(const QString& json) {
    return boost::json::parse(json.toStdString()).as_object();
}

// Turns a rule's empty answer into kNone, so each table cell holds one expected string.
QString orNone(const std::optional<QString>& v) {
    return v.value_or(kNone);
}

// The holder's entry in users: its numeric id matches kOwn, so the rules treat it as the account
// holder.
const QString kMaria = R"({"id":100,"name":"Мария"})";

} // namespace

class TestChatRules : public QObject {
    Q_OBJECT

private slots:
    void chatTitle_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<QString>("expected");
        const QString holderOnly = QString(R"({"users":[%1],"title":"Чат"})").arg(kMaria);
        // The title is the first participant other than the holder with a non-empty name.
        QTest::newRow("holder skipped")
            << QString(R"({"users":[%1,{"id":7,"name":"Анна"}]})").arg(kMaria) << Variant::ChatList << "Анна";
        // An id given as the text "100" is still taken as the holder, so no other participant is
        // found and the chat's own title is used.
        QTest::newRow("holder id as text")
            << R"({"users":[{"id":"100","name":"Мария"}],"title":"Чат"})" << Variant::ChatList << "Чат";
        QTest::newRow("empty name passes on")
            << R"({"users":[{"id":7,"name":""},{"id":8,"name":"Олег"}]})" << Variant::Monitor << "Олег";
        // A listing title in context.value wins over the chat's title field.
        QTest::newRow("listing title")
            << QString(R"({"users":[%1],"context":{"value":{"title":"Диван"}},"title":"Чат"})").arg(kMaria)
            << Variant::ChatList << "Диван";
        QTest::newRow("chat title, list") << holderOnly << Variant::ChatList << "Чат";
        QTest::newRow("chat title, all-chats") << holderOnly << Variant::AllChats << "Чат";
        // The monitor variant never reads the chat's title field, so it falls back to the no-title
        // placeholder.
        QTest::newRow("monitor ignores chat title") << holderOnly << Variant::Monitor << "Без названия";
        // A users field that is not an array is ignored, not treated as an error.
        QTest::newRow("users not a list")
            << R"({"users":"Анна","title":"Чат"})" << Variant::ChatList << "Чат";
        QTest::newRow("nothing") << "{}" << Variant::ChatList << "Без названия";
    }
    void chatTitle() {
        QFETCH(QString, chat);
        QFETCH(Variant, variant);
        QFETCH(QString, expected);
        QCOMPARE(rules::getChatTitle(obj(chat), kOwn, variant), expected);
    }

    void headerNames_data() {
        QTest::addColumn<QString>("chat"); // "" for no chat at all
        QTest::addColumn<QString>("interlocutor");
        QTest::addColumn<QString>("shop");
        // With no chat at all, both names fall back to fixed placeholders, one for the buyer and
        // one for the shop.
        QTest::newRow("no chat") << ""
                                 << "Покупатель"
                                 << "Магазин";
        QTest::newRow("no users") << R"({"users":[]})"
                                  << "Покупатель"
                                  << "Магазин";
        QTest::newRow("both named") << QString(R"({"users":[{"id":7,"name":"Анна"},%1]})").arg(kMaria)
                                    << "Анна"
                                    << "Мария";
        // The title would take Олег; the header stops at the first other participant.
        QTest::newRow("first other has empty name")
            << R"({"users":[{"id":7,"name":""},{"id":8,"name":"Олег"}]})"
            << "Покупатель"
            << "Магазин";
        // The holder's name is found wherever the holder stands in the list. A nameless first
        // other participant gives the placeholder even when a later one has a name.
        QTest::newRow("first other nameless")
            << QString(R"({"users":[{"id":7},{"id":8,"name":"Олег"},%1]})").arg(kMaria) << "Покупатель"
            << "Мария";
        QTest::newRow("only the holder") << QString(R"({"users":[%1]})").arg(kMaria) << "Покупатель"
                                         << "Мария";
        // A nameless holder gives the shop placeholder but does not stop the search for the
        // interlocutor.
        QTest::newRow("holder nameless") << R"({"users":[{"id":100},{"id":7,"name":"Анна"}]})"
                                         << "Анна"
                                         << "Магазин";
    }
    void headerNames() {
        QFETCH(QString, chat);
        QFETCH(QString, interlocutor);
        QFETCH(QString, shop);
        // The record lives in a local so that the pointer below stays valid. An empty column
        // passes nullptr, which is the no-chat case.
        const boost::json::object record = chat.isEmpty() ? boost::json::object{} : obj(chat);
        const boost::json::object* given = chat.isEmpty() ? nullptr : &record;
        QCOMPARE(rules::getInterlocutorName(given, kOwn), interlocutor);
        QCOMPARE(rules::getShopName(given, kOwn), shop);
    }

    void senderName_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // The author is looked up by author_id among the chat's users, the holder included. A user
        // without a name, an id not in the list and a message without an author all give no name.
        QTest::newRow("author found") << R"({"author_id":7})"
                                      << "Анна";
        QTest::newRow("the holder writes too") << R"({"author_id":100})"
                                               << "Мария";
        QTest::newRow("author nameless") << R"({"author_id":9})" << kNone;
        QTest::newRow("unknown author") << R"({"author_id":5})" << kNone;
        QTest::newRow("no author") << R"({})" << kNone;
    }
    void senderName() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // User 9 is listed without a name, for the nameless-author row.
        const auto chat = obj(QString(R"({"users":[{"id":7,"name":"Анна"},%1,{"id":9}]})").arg(kMaria));
        QCOMPARE(orNone(rules::getSenderName(chat, obj(message))), expected);
    }

    void avatars_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("chatList");
        QTest::addColumn<QString>("allChats");
        QTest::addColumn<QString>("interlocutor");
        // The listing has pictures in two sizes: the chat-list rule takes the 60x40 one and the
        // all-chats rule takes the 120x80 one.
        const QString listing = R"("context":{"value":{"images":{"main":{"60x40":"l60","120x80":"l120"}}}})";
        // The holder's own picture is never the buyer's, whoever comes first.
        QTest::newRow("sizes in images, holder first")
            << R"({"users":[{"id":100,"public_user_profile":{"avatar":{"images":{"48x48":"m48"}}}},
                           {"id":7,"public_user_profile":{"avatar":{"images":{"36x36":"a36","default":"ad"}}}}]})"
            << "a36" << kNone << "a36";
        // When only the holder has a picture and there is no listing, every rule gives none.
        QTest::newRow("only the holder has a picture")
            << R"({"users":[{"id":100,"public_user_profile":{"avatar":{"default":"mine"}}},{"id":7}]})"
            << kNone << kNone << kNone;
        // The first user's images hold no size that the rules look for. The chat-list and
        // interlocutor rules pass over that user and take the next user's default, while the
        // all-chats rule takes the first user's own default.
        QTest::newRow("images without sizes passes on")
            << R"({"users":[{"id":7,"public_user_profile":{"avatar":{"images":{"24x24":"x"},"default":"d7"}}},
                           {"id":8,"public_user_profile":{"avatar":{"default":"d8"}}}]})"
            << "d8"
            << "d7"
            << "d8";
        // The all-chats rule reads a size key directly on the avatar object, while the other two
        // rules read only its images map.
        QTest::newRow("all-chats reads sizes from the avatar itself")
            << R"({"users":[{"id":7,"public_user_profile":{"avatar":{"64x64":"a64","images":{"64x64":"i64"}}}}]})"
            << "i64"
            << "a64"
            << "i64";
        // The listing picture is a fallback for the chat card only; the interlocutor avatar has no
        // such fallback.
        QTest::newRow("listing picture when nobody has one")
            << QString(R"({"users":[{"id":7,"name":"Анна"}],%1})").arg(listing) << "l60"
            << "l120" << kNone;
        // A null profile gives no picture in any rule and raises no error.
        QTest::newRow("nothing") << R"({"users":[{"id":7,"public_user_profile":null}]})" << kNone << kNone
                                 << kNone;
    }
    void avatars() {
        QFETCH(QString, chat);
        QFETCH(QString, chatList);
        QFETCH(QString, allChats);
        QFETCH(QString, interlocutor);
        const auto record = obj(chat);
        // One record goes through three rules, so each row states all three answers.
        QCOMPARE(orNone(rules::getChatAvatar(record, kOwn, Variant::ChatList)), chatList);
        QCOMPARE(orNone(rules::getChatAvatar(record, kOwn, Variant::AllChats)), allChats);
        QCOMPARE(orNone(rules::getInterlocutorAvatar(&record, kOwn)), interlocutor);
    }

    void lastMessageText_data() {
        QTest::addColumn<QString>("lastMessage"); // "" when missing
        QTest::addColumn<QString>("chatList");
        QTest::addColumn<QString>("allChats");
        // A missing last message and a null one read the same.
        QTest::newRow("missing") << ""
                                 << "Нет сообщений"
                                 << "Нет сообщений";
        QTest::newRow("null") << "null"
                              << "Нет сообщений"
                              << "Нет сообщений";
        // A plain-string last message is shown as it is in the chat list, but all-chats shows the
        // generic message word.
        QTest::newRow("plain string") << R"("Ещё продаёте?")"
                                      << "Ещё продаёте?"
                                      << "Сообщение";
        // A bare number as the whole last message is never shown, whereas a number inside
        // content.text is turned into text.
        QTest::newRow("a number") << "5"
                                  << "Сообщение"
                                  << "Сообщение";
        QTest::newRow("content text with emoji") << R"({"content":{"text":"Беру 👍"}})"
                                                 << "Беру 👍"
                                                 << "Беру 👍";
        // The variants read different fields. Both take content.text, a top-level link, then
        // message and then body. Only the chat list takes a link inside content or a top-level
        // text.
        QTest::newRow("link-only content") << R"({"content":{"link":{"text":"avito.ru/1"}}})"
                                           << "avito.ru/1"
                                           << "Сообщение";
        QTest::newRow("null text, link") << R"({"content":{"text":null,"link":{"text":"ya.ru"}}})"
                                         << "ya.ru"
                                         << "Сообщение";
        QTest::newRow("top-level text") << R"({"text":"t"})"
                                        << "t"
                                        << "Сообщение";
        QTest::newRow("top-level link") << R"({"link":{"text":"l"}})"
                                        << "l"
                                        << "l";
        // message is preferred over body when both are present.
        QTest::newRow("message then body") << R"({"body":"b","message":"m"})"
                                           << "m"
                                           << "m";
        QTest::newRow("body") << R"({"body":"b"})"
                              << "b"
                              << "b";
        QTest::newRow("numeric text") << R"({"content":{"text":42}})"
                                      << "42"
                                      << "42";
        // With no text, the type or the kind of content gives a fixed label. A listing card joins
        // its title and price with a bullet.
        QTest::newRow("picture") << R"({"type":"image","content":{"image":{"sizes":{}}}})"
                                 << "Фото"
                                 << "Фото";
        QTest::newRow("voice") << R"({"type":"voice","content":{"voice":{"voice_id":"v"}}})"
                               << "Голосовое сообщение"
                               << "Голосовое сообщение";
        QTest::newRow("missed call") << R"({"type":"call","content":{"call":{"status":"missed"}}})"
                                     << "Пропущенный звонок"
                                     << "Пропущенный звонок";
        QTest::newRow("deleted") << R"({"type":"deleted","content":{}})"
                                 << "Сообщение удалено"
                                 << "Сообщение удалено";
        QTest::newRow("listing card")
            << R"({"type":"item","content":{"item":{"title":"Диван","price_string":"5 ₽"}}})"
            << "Диван • 5 ₽"
            << "Диван • 5 ₽";
        QTest::newRow("location")
            << R"({"type":"location","content":{"location":{"text":"Москва, Тверская, 1"}}})"
            << "Москва, Тверская, 1"
            << "Москва, Тверская, 1";
        QTest::newRow("kind by content, no type") << R"({"content":{"voice":{}}})"
                                                  << "Голосовое сообщение"
                                                  << "Голосовое сообщение";
        // Text in content takes priority over the label for the image type.
        QTest::newRow("text wins over type") << R"({"type":"image","content":{"text":"смотрите"}})"
                                             << "смотрите"
                                             << "смотрите";
        // A type the rules do not know falls back to the generic message word.
        QTest::newRow("unknown type") << R"({"type":"appCall","content":{}})"
                                      << "Сообщение"
                                      << "Сообщение";
    }
    void lastMessageText() {
        QFETCH(QString, lastMessage);
        QFETCH(QString, chatList);
        QFETCH(QString, allChats);
        boost::json::object chat;
        // An empty column leaves last_message out of the record, which is the missing case.
        if (!lastMessage.isEmpty())
            chat["last_message"] = boost::json::parse(lastMessage.toStdString());
        QCOMPARE(rules::getLastMessageText(chat, Variant::ChatList), chatList);
        QCOMPARE(rules::getLastMessageText(chat, Variant::AllChats), allChats);
    }

    void messageText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QString>("notification");
        QTest::newRow("text") << R"({"content":{"text":"Привет"}})"
                              << "Привет"
                              << "Привет";
        // The chat-screen bubble shows a content link's text; the monitor notification does not,
        // and uses its own generic word instead.
        QTest::newRow("link only") << R"({"content":{"link":{"text":"avito.ru/1"}}})"
                                   << "avito.ru/1"
                                   << "Новое сообщение";
        // Only content is read. A top-level text, a content that is a string, and an empty content
        // all give the generic words.
        QTest::newRow("no content") << R"({"text":"t"})"
                                    << "Сообщение"
                                    << "Новое сообщение";
        QTest::newRow("content not a record") << R"({"content":"t"})"
                                              << "Сообщение"
                                              << "Новое сообщение";
        QTest::newRow("empty content") << R"({"content":{}})"
                                       << "Сообщение"
                                       << "Новое сообщение";
        QTest::newRow("voice") << R"({"type":"voice","content":{"voice":{}}})"
                               << "Голосовое сообщение"
                               << "Голосовое сообщение";
        // A location without text is shown by its title.
        QTest::newRow("location by title")
            << R"({"type":"location","content":{"location":{"title":"Тверская"}}})"
            << "Тверская"
            << "Тверская";
    }
    void messageText() {
        QFETCH(QString, message);
        QFETCH(QString, bubble);
        QFETCH(QString, notification);
        QCOMPARE(rules::getMessageText(obj(message), Variant::ChatScreen), bubble);
        QCOMPARE(rules::getMessageText(obj(message), Variant::Monitor), notification);
    }

    void unreadAndOwn_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<QString>("badge");
        // Unread depends only on the last message's direction. An incoming message is unread even
        // with a count of 0, and an outgoing one is read even with a count of 5.
        QTest::newRow("incoming, count 0")
            << R"({"last_message":{"direction":"in"},"unread_count":0})" << true << kNone;
        // The badge shows the count whenever it is a positive number, whatever the direction; a
        // zero count gives no badge.
        QTest::newRow("outgoing, count 5")
            << R"({"last_message":{"direction":"out"},"unread_count":5})" << false << "5";
        // A last message that is a string, or a count given as text, gives neither unread nor a
        // badge.
        QTest::newRow("plain-string last message") << R"({"last_message":"in"})" << false << kNone;
        QTest::newRow("count as text") << R"({"unread_count":"3"})" << false << kNone;
    }
    void unreadAndOwn() {
        QFETCH(QString, chat);
        QFETCH(bool, unread);
        QFETCH(QString, badge);
        const auto record = obj(chat);
        QCOMPARE(rules::isUnread(record), unread);
        QCOMPARE(orNone(rules::unreadCountBadge(record)), badge);
        // isMyMessage must be the opposite of isUnread, and it is checked only when the last
        // message is an object.
        if (const auto* last = record.if_contains("last_message"); last && last->is_object())
            QCOMPARE(rules::isMyMessage(last->get_object()), !unread);
    }

    void productInfo_data() {
        QTest::addColumn<QString>("chat"); // "" for no chat
        QTest::addColumn<QString>("chatList");
        QTest::addColumn<QString>("allChats");
        QTest::addColumn<QString>("chatScreen");
        QTest::addColumn<QString>("url");
        QTest::newRow("no chat") << "" << kNone << kNone << kNone << kNone;
        // The list variants join title and price with a bullet. The chat screen uses a dash and
        // adds the place in brackets.
        QTest::newRow("listing with price and place")
            << R"({"context":{"type":"item","value":{"title":"Диван","price_string":"25 000 ₽",
                  "url":"https://avito.ru/1","location":{"title":"Москва"}}}})"
            << "Диван • 25 000 ₽"
            << "Диван • 25 000 ₽"
            << "Диван - 25 000 ₽ (Москва)"
            << "https://avito.ru/1";
        // Empty price and place still leave the bullet and its space in the list line, while the
        // chat-screen line drops both. With no url field there is no address.
        QTest::newRow("empty price and place") << R"({"context":{"type":"item","value":{"title":"Диван",
                                                     "price_string":"","location":{"title":""}}}})"
                                               << "Диван • "
                                               << "Диван • "
                                               << "Диван" << kNone;
        // Without a title, the list variants give nothing, but the chat screen uses the no-title
        // placeholder.
        QTest::newRow("item without title")
            << R"({"context":{"type":"item","value":{"price_string":"5 ₽"}}})" << kNone << kNone
            << "Без названия - 5 ₽" << kNone;
        // A top-level item title is read by the chat list only; the other variants and the address
        // give nothing.
        QTest::newRow("second fallback item.title") << R"({"item":{"title":"Стул"}})"
                                                    << "Стул" << kNone << kNone << kNone;
        // The address is offered even when the context is not a listing.
        QTest::newRow("not an item context")
            << R"({"context":{"type":"u2u","value":{"url":"https://avito.ru/2"}}})" << kNone << kNone << kNone
            << "https://avito.ru/2";
    }
    void productInfo() {
        QFETCH(QString, chat);
        QFETCH(QString, chatList);
        QFETCH(QString, allChats);
        QFETCH(QString, chatScreen);
        QFETCH(QString, url);
        const boost::json::object record = chat.isEmpty() ? boost::json::object{} : obj(chat);
        const boost::json::object* given = chat.isEmpty() ? nullptr : &record;
        QCOMPARE(orNone(rules::getProductInfo(given, Variant::ChatList)), chatList);
        QCOMPARE(orNone(rules::getProductInfo(given, Variant::AllChats)), allChats);
        // Statistics must match all-chats in every row.
        QCOMPARE(orNone(rules::getProductInfo(given, Variant::Statistics)), allChats);
        QCOMPARE(orNone(rules::getProductInfo(given, Variant::ChatScreen)), chatScreen);
        QCOMPARE(orNone(rules::getItemUrl(given)), url);
    }

    void chatIds_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("openId");
        QTest::addColumn<QString>("cardId");
        // The open id prefers id and falls back to chat_id, an empty id counting as absent. The
        // card id reads id only: it keeps an empty id as it is and gives N/A when id is missing. A
        // numeric id becomes its decimal text.
        QTest::newRow("id") << R"({"id":"u2i-a~b","chat_id":"x"})"
                            << "u2i-a~b"
                            << "u2i-a~b";
        QTest::newRow("numeric id") << R"({"id":42})"
                                    << "42"
                                    << "42";
        QTest::newRow("chat_id only") << R"({"chat_id":"x"})"
                                      << "x"
                                      << "N/A";
        QTest::newRow("empty id") << R"({"id":"","chat_id":"x"})"
                                  << "x"
                                  << "";
        // With neither field, the open id is empty.
        QTest::newRow("none") << "{}"
                              << ""
                              << "N/A";
    }
    void chatIds() {
        QFETCH(QString, chat);
        QFETCH(QString, openId);
        QFETCH(QString, cardId);
        QCOMPARE(rules::chatOpenId(obj(chat)), openId);
        QCOMPARE(rules::chatCardId(obj(chat)), cardId);
    }

    void messageContent() {
        // The 640x480 size is chosen over the larger and smaller ones, and a picture with only
        // another size still gives that size's URL.
        const auto picture = obj(R"({"type":"image","content":{"image":{"sizes":
            {"1280x960":"big","640x480":"mid","140x105":"small"}}}})");
        QCOMPARE(orNone(rules::messageImageUrl(picture)), QStringLiteral("mid"));
        QCOMPARE(orNone(rules::messageImageUrl(obj(R"({"content":{"image":{"sizes":{"32x32":"tiny"}}}})"))),
                 QStringLiteral("tiny"));
        // A message without an image gives no URL at all.
        QVERIFY(!rules::messageImageUrl(obj(R"({"content":{"text":"a"}})")));

        const auto shared = obj(R"({"type":"item","content":{"item":{"item_url":"u","image_url":"i"}}})");
        // A shared listing without a title gets the generic listing title, with its address from
        // item_url and its picture from image_url.
        const std::optional<rules::ItemCard> card = rules::messageItemCard(shared);
        QVERIFY(card);
        QCOMPARE(card->title, QStringLiteral("Объявление"));
        QCOMPARE(card->url, QStringLiteral("u"));
        QCOMPARE(card->imageUrl, QStringLiteral("i"));

        // makeMessageRow gathers the kind, the shown text and the image URL from the rules above
        // into one row.
        const rules::MessageRow row = rules::makeMessageRow(picture);
        QCOMPARE(row.kind, rules::MessageKind::Image);
        QCOMPARE(row.text, QStringLiteral("Фото"));
        QCOMPARE(row.imageUrl, QStringLiteral("mid"));
    }

    void rowsAndSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<rules::ChatFilter>("filter");
        QTest::addColumn<QList<int>>("shown");
        // There are three chats. Chat a has an incoming last message and a listing with a price.
        // Chat b has only an outgoing message. Chat c has a top-level item title and a string last
        // message. The indices are positions in that list.
        QTest::newRow("all") << "" << rules::ChatFilter::all << QList<int>{0, 1, 2};
        QTest::newRow("by title, any case") << "АННА" << rules::ChatFilter::all << QList<int>{0};
        QTest::newRow("by last message only") << "доставк" << rules::ChatFilter::all << QList<int>{1};
        QTest::newRow("by listing line") << "диван" << rules::ChatFilter::all << QList<int>{0, 2};
        QTest::newRow("by price") << "25 000" << rules::ChatFilter::all << QList<int>{0};
        // Only chat a is unread, because its last message is incoming, so the unread filter keeps
        // one of the two listing matches.
        QTest::newRow("search within unread") << "диван" << rules::ChatFilter::unread << QList<int>{0};
        // The searched fields are kept apart by a separator, so a query spanning the name and the
        // message text matches nothing.
        QTest::newRow("not across fields") << "аннаберу" << rules::ChatFilter::all << QList<int>{};
        QTest::newRow("nothing") << "холодильник" << rules::ChatFilter::all << QList<int>{};
    }
    void rowsAndSearch() {
        QFETCH(QString, query);
        QFETCH(rules::ChatFilter, filter);
        QFETCH(QList<int>, shown);
        const QList<rules::ChatRow> rows = rules::makeChatRows(
            {obj(R"({"id":"a","users":[{"id":7,"name":"Анна"}],"last_message":{"direction":"in","content":{"text":"Беру"}},
                  "context":{"value":{"title":"Диван","price_string":"25 000 ₽"}}})"),
             obj(R"({"id":"b","users":[{"id":8,"name":"Олег"}],"last_message":{"direction":"out",
                  "content":{"text":"Есть Доставка"}}})"),
             obj(R"({"id":"c","users":[{"id":9,"name":"Ира"}],"item":{"title":"Диван угловой"},"last_message":"ок"})")},
            kOwn, Variant::ChatList, QDateTime::currentDateTime());
        // filterRows returns the indices of the rows it keeps, in order.
        QCOMPARE(rules::filterRows(rows, filter, query, QDateTime::currentDateTime()), shown);
    }

    void rowValues() {
        // The holder comes first in users. The last message is outgoing and of voice type, with no
        // text.
        const auto chat = obj(QString(R"({"chat_id":"x","unread_count":3,"account_name":"Магазин у дома",
            "users":[%1,{"id":7,"name":"Анна","public_user_profile":{"avatar":{"64x64":"a"}}}],
            "last_message":{"direction":"out","type":"voice","content":{"voice":{}}}})")
                                  .arg(kMaria));
        const rules::ChatRow list =
            rules::makeChatRow(chat, kOwn, Variant::ChatList, QDateTime::currentDateTime());
        QCOMPARE(list.chatId, QStringLiteral("x"));
        // A chat_id alone gives N/A as the card id, as in chatIds.
        QCOMPARE(list.cardId(), QStringLiteral("N/A"));
        QCOMPARE(list.title(), QStringLiteral("Анна"));
        QCOMPARE(list.interlocutorName(), QStringLiteral("Анна"));
        QCOMPARE(list.lastMessageText(), QStringLiteral("Голосовое сообщение"));
        // The chat is outgoing and so not unread, yet its badge still shows the count of 3.
        QCOMPARE(list.unread, false);
        QCOMPARE(list.unreadBadge(), QStringLiteral("3"));
        // The chat-list rule reads only the images map, so the 64x64 key set directly on the
        // avatar gives nothing here; all-chats finds it below.
        QCOMPARE(list.avatarUrl(), QString());
        // With no created time in the last message, the time label is empty.
        QCOMPARE(list.timeLabel(), QString());
        // The chat-list variant keeps the account name out of the search key.
        QVERIFY(!list.searchKey.contains(QStringLiteral("магазин")));
        // The all-chats search also finds a chat by its account's name.
        const rules::ChatRow all =
            rules::makeChatRow(chat, kOwn, Variant::AllChats, QDateTime::currentDateTime());
        QCOMPARE(all.avatarUrl(), QStringLiteral("a"));
        QCOMPARE(all.accountName, QStringLiteral("Магазин у дома"));
        QCOMPARE(rules::filterRows({all}, rules::ChatFilter::all, QStringLiteral("у дома"),
                                   QDateTime::currentDateTime())
                     .size(),
                 1);
    }

    // The search key is read from the record and lower-cased as it is written: it must hold
    // what the card shows, lower-cased as Qt does it, whatever bytes the texts are made of.
    void searchKeyIsTheShownTextsLowerCased_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("price");
        // The rows cover case rules outside ASCII, titlecase letters, characters outside the basic
        // plane and bytes that are not valid UTF-8. The check does not depend on how each is
        // lowered, only that the key equals Qt's lowering of the shown texts.
        QTest::newRow("russian, price sign")
            << QByteArray("Анна ЁЛКИН") << QByteArray("Можно ЗАБРАТЬ?") << QByteArray("1 500 ₽");
        QTest::newRow("other scripts")
            << QByteArray("Ωμέγα ǅ Ǆ") << QByteArray("ÀÉÎ ẞ Ꙁ") << QByteArray("ＡＢＣ €");
        QTest::newRow("dotted capital I") << QByteArray("İstanbul") << QByteArray("ADI") << QByteArray();
        QTest::newRow("outside the basic plane")
            << QByteArray("Emoji 😀 ТЕКСТ") << QByteArray("𐐀 DESERET") << QByteArray("10 ₽ 🙂");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFИмя")
                                         << QByteArray("A\xEF\xBB\xBF"
                                                       "B")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "5 ₽");
        // Invalid bytes must not make row building fail. Whatever QString::fromUtf8 makes of them
        // is what the title and the key must hold.
        QTest::newRow("malformed") << QByteArray("BAD \xC0\xAF Ö") << QByteArray("CUT \xD0")
                                   << QByteArray("\xED\xA0\x80 \xFF X");
        QTest::newRow("non-characters") << QByteArray("A\xEF\xBF\xBE"
                                                      "B")
                                        << QByteArray("\xEF\xB7\x90Z") << QByteArray("\xEF\xBF\xBF");
    }
    void searchKeyIsTheShownTextsLowerCased() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, price);
        // Builds the JSON string straight from the raw bytes, so invalid UTF-8 reaches the rules
        // unchanged; boost::json::parse would reject such text by default.
        const auto str = [](const QByteArray& b) {
            return boost::json::string(b.constData(), size_t(b.size()));
        };
        boost::json::object chat = obj(QString(R"({"id":"c1","users":[%1,{"id":7}],
            "context":{"type":"item","value":{"title":"Стол ДУБ"}},
            "last_message":{"direction":"in","content":{}}})")
                                           .arg(kMaria));
        // The second user is the interlocutor, so its name becomes the title.
        chat["users"].as_array()[1].as_object()["name"] = str(name);
        chat["last_message"].as_object()["content"].as_object()["text"] = str(text);
        if (!price.isEmpty())
            chat["context"].as_object()["value"].as_object()["price_string"] = str(price);
        // The account name counts only in the all-chats key, as the check below builds it.
        chat["account_name"] = str(name + " ACC");
        for (Variant variant : {Variant::ChatList, Variant::AllChats}) {
            const rules::ChatRow row = rules::makeChatRow(chat, kOwn, variant, QDateTime::currentDateTime());
            QCOMPARE(row.title(), QString::fromUtf8(name));
            // The expected key is the title, the last message text and the product line, joined by
            // U+001F, with the account name appended in all-chats, all lowered by
            // QString::toLower.
            QString shown =
                row.title() + QChar(0x1F) + row.lastMessageText() + QChar(0x1F) + row.productInfo();
            if (variant == Variant::AllChats)
                shown += QChar(0x1F) + row.accountName;
            QCOMPARE(row.searchKey, shown.toLower());
        }
    }

    void ownRecords() {
        // The local sent record is outgoing, carries the given time and has the holder's id as
        // author, in exactly this key order.
        const auto sent = rules::localSentMessage(QStringLiteral("Привет 👋"), 1715774400, kOwn);
        QCOMPARE(
            QString::fromStdString(boost::json::serialize(sent)),
            QStringLiteral(
                R"({"content":{"text":"Привет 👋"},"direction":"out","created":1715774400,"author_id":100})"));
        // The fallback keeps direction and created, sets content and author_id to null, and drops
        // id and type.
        const auto fallback =
            rules::fallbackMessage(obj(R"({"id":"m","direction":"in","created":5,"type":"text"})"));
        QCOMPARE(QString::fromStdString(boost::json::serialize(fallback)),
                 QStringLiteral(R"({"content":null,"direction":"in","created":5,"author_id":null})"));

        QList<avito::MessageObject> messages = {obj(R"({"id":"c","created":30})"), obj(R"({"id":"none"})"),
                                                obj(R"({"id":"a","created":10})")};
        // Messages are sorted by increasing created time, and one without created comes first.
        rules::sortMessagesByCreated(messages);
        QCOMPARE(rules::chatOpenId(messages[0]), QStringLiteral("none"));
        QCOMPARE(rules::chatOpenId(messages[2]), QStringLiteral("c"));

        QList<avito::ChatObject> chats = {obj(R"({"id":"old","last_message":{"created":1}})"),
                                          obj(R"({"id":"none"})"),
                                          obj(R"({"id":"new","last_message":{"created":9}})")};
        // Chats are sorted by last message time, newest first, and one without a last message
        // comes last.
        rules::sortChatsNewestFirst(chats);
        QCOMPARE(rules::chatOpenId(chats[0]), QStringLiteral("new"));
        QCOMPARE(rules::chatOpenId(chats[2]), QStringLiteral("none"));
    }

    void messageLimitCountsCharacters() {
        // The limit is 1000 characters inclusive, so 1001 no longer fits.
        QVERIFY(avito::fitsMessageLimit(QString(1000, QLatin1Char('a'))));
        QVERIFY(!avito::fitsMessageLimit(QString(1001, QLatin1Char('a'))));
        // An emoji is one character to the marketplace, two UTF-16 units here.
        QString emoji;
        // A thousand emoji make 2000 UTF-16 units but count as 1000 characters, and they still
        // fit.
        for (int i = 0; i < 1000; ++i)
            emoji += QStringLiteral("😀");
        QCOMPARE(avito::messageTextLength(emoji), 1000);
        QVERIFY(avito::fitsMessageLimit(emoji));
    }
};

// Only a QCoreApplication is created, since these rules need no window.
QTEST_GUILESS_MAIN(TestChatRules)
#include "tst_chat_rules.moc"
