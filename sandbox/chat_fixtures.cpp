/*
 * Builds repeatable demo conversations for a seller. A Generator seeded from the seller's id turns
 * each index into one chat: a scenario from the index, a buyer, a listing unless the chat is
 * user-to-user, earlier turns from talk, and a final message from special. Every random value
 * comes from the one m_rng in call order, so adding, removing or reordering a draw in chat()
 * changes every chat after it. m_buyerId is set per chat before any message is built, since
 * message() reads it for authorship.
 */
#include "chat_fixtures.h"

#include "chat_texts.h"

#include <QRandomGenerator>

#include <cmath>

namespace sandbox {

namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
// Must equal the number of Scenario values; chat() casts i % kScenarios to Scenario, and special()
// falls back to a buyer question for anything it does not name.
constexpr int kScenarios = 14;

enum Scenario {
    UnreadEmoji,
    PictureIn,
    SellerAnswered,
    LinkOnlyText,
    SharedListing,
    UserToUser,
    VoiceIn,
    MissedCall,
    DeletedIn,
    LocationOut,
    LinkMessage,
    ReadIn,
    SystemNote,
    LongTalk,
};

QString photoPath(int n, const char* size) {
    return QStringLiteral("/static/photo/%1/%2.png").arg(n).arg(size);
}
QString avatarPath(qint64 id) {
    return QStringLiteral("/static/avatar/%1.png").arg(id);
}

QJsonObject avatarImages(qint64 id) {
    QJsonObject images;
    for (const char* size :
         {"24x24", "36x36", "48x48", "64x64", "72x72", "96x96", "128x128", "192x192", "256x256"})
        images.insert(QLatin1String(size), avatarPath(id));
    return images;
}

// The newest chats minutes and hours old, the rest spread back over five months.
qint64 ageOf(int i, int count) {
    static const qint64 first[] = {3 * kMinute, 40 * kMinute, 3 * kHour + 10 * kMinute, 9 * kHour};
    if (i < 4)
        return first[i];
    // Ages past the first four grow along share^1.6 from 10 hours to 150 days. With count 37, i =
    // 4 gives share 0 and 10 hours, and i = 36 gives share 32/32 = 1 and 150 days. When count is 5
    // or less, every later chat is 10 hours old.
    const double share = count > 5 ? double(i - 4) / double(count - 5) : 0.0;
    return 10 * kHour + qint64(std::pow(share, 1.6) * double(150 * kDay - 10 * kHour));
}

class Generator {
public:
    // The id is cut to 32 bits for the seed, so ids that differ only above bit 31 produce the same
    // chats.
    Generator(const QJsonObject& seller, qint64 nowSecs)
        : m_rng(quint32(seller.value("id").toInteger())), m_seller(seller), m_now(nowSecs),
          m_sellerId(seller.value("id").toInteger()) {}

    SandboxChat chat(int i, int count);

private:
    // Uniform pick from a fixed array, with N taken from the array's type.
    template <typename T, size_t N> const T& pick(const T (&pool)[N]) { return pool[m_rng.bounded(int(N))]; }
    QString chatId(bool u2u);
    QString hexId();
    QJsonObject sellerEntry(qint64 itemId) const;
    QJsonObject buyerEntry(qint64 buyerId, const QString& name, int i) const;
    QJsonObject message(bool in, qint64 created, const QString& type, const QJsonObject& content);
    QJsonObject text(bool in, qint64 created, const QString& body) {
        return message(in, created, QStringLiteral("text"), {{"text", body}});
    }
    QJsonObject special(Scenario s, qint64 created);
    void talk(SandboxChat& chat, int turns, qint64 lastTime, bool u2u);

    QRandomGenerator m_rng;
    QJsonObject m_seller;
    qint64 m_now;
    qint64 m_sellerId;
    qint64 m_buyerId = 0;
    int m_photo = 0;
};

QString Generator::chatId(bool u2u) {
    // Like the marketplace's own ids ("u2i-PbbWpA~r0N9~dAm2~o9YcHg"), "~" included.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id = QLatin1String(u2u ? "u2u-" : "u2i-");
    // The 22 drawn characters are split as 6, 5, 5 and 6 by the three '~' inserted before draws 6,
    // 11 and 16, giving 29 characters with the prefix.
    for (int k = 0; k < 22; ++k) {
        if (k == 6 || k == 11 || k == 16)
            id += QLatin1Char('~');
        // sizeof minus one leaves out the terminating NUL, so only the 62 letters and digits can
        // be drawn.
        id += QLatin1Char(alphabet[m_rng.bounded(int(sizeof(alphabet) - 1))]);
    }
    return id;
}

QString Generator::hexId() {
    QString id;
    for (int k = 0; k < 4; ++k)
        id += QStringLiteral("%1").arg(m_rng.generate(), 8, 16, QLatin1Char('0'));
    return id;
}

QJsonObject Generator::sellerEntry(qint64 itemId) const {
    // toString's default applies when "avatar" is not a string, so profile_image is used instead.
    // With neither, the entry gets no avatar object.
    const QString avatar = m_seller.value("avatar").toString(m_seller.value("profile_image").toString());
    QJsonObject profile{{"user_id", m_sellerId}, {"url", m_seller.value("profile_url")}};
    // Only chats with a listing pass a non-zero item id; user-to-user chats pass 0 and get no
    // item_id.
    if (itemId)
        profile.insert("item_id", itemId);
    if (!avatar.isEmpty())
        profile.insert("avatar", QJsonObject{{"default", avatar}, {"images", avatarImages(m_sellerId)}});
    QJsonObject entry{{"id", m_sellerId}, {"public_user_profile", profile}};
    if (m_seller.contains("name"))
        entry.insert("name", m_seller.value("name"));
    return entry;
}

QJsonObject Generator::buyerEntry(qint64 buyerId, const QString& name, int i) const {
    QJsonObject profile{{"user_id", buyerId},
                        {"url", QStringLiteral("https://www.avito.ru/user/%1/profile").arg(buyerId, 0, 16)}};
    // Most buyers have picture sizes; some only a default picture, some none at all.
    if (i % 9 == 4)
        profile.insert("avatar", QJsonObject{{"default", avatarPath(buyerId)}});
    else if (i % 9 != 7)
        profile.insert("avatar",
                       QJsonObject{{"default", avatarPath(buyerId)}, {"images", avatarImages(buyerId)}});
    QJsonObject entry{{"id", buyerId}, {"public_user_profile", profile}};
    if (!name.isEmpty())
        entry.insert("name", name);
    return entry;
}

QJsonObject Generator::message(bool in, qint64 created, const QString& type, const QJsonObject& content) {
    QJsonObject m{{"id", hexId()},      {"author_id", in ? m_buyerId : m_sellerId},
                  {"created", created}, {"direction", in ? "in" : "out"},
                  {"type", type},       {"content", content},
                  {"is_read", true}};
    // Outgoing messages show as read five minutes after they were sent; incoming ones carry null
    // here, and chat() may clear is_read on the newest one.
    m.insert("read", in ? QJsonValue(QJsonValue::Null) : QJsonValue(created + 5 * kMinute));
    return m;
}

QJsonObject Generator::special(Scenario s, qint64 t) {
    switch (s) {
    case UnreadEmoji:
        return text(true, t, pick(texts::kBuyerClosings));
    case PictureIn:
    case LongTalk: {
        // Draws 1000 to 9999 to pick the photo path; LongTalk shares this branch but comes out as
        // the seller's, since the direction is s == PictureIn.
        const int n = 1000 + int(m_rng.bounded(9000));
        QJsonObject sizes;
        for (const char* size : {"1280x960", "640x480", "140x105", "32x32"})
            sizes.insert(QLatin1String(size), photoPath(n, size));
        return message(s == PictureIn, t, QStringLiteral("image"),
                       {{"image", QJsonObject{{"sizes", sizes}}}});
    }
    case SellerAnswered:
        return text(false, t, pick(texts::kSellerClosings));
    case LinkOnlyText:
        return text(true, t, pick(texts::kLinks));
    case SharedListing: {
        const texts::Product& p = pick(texts::kSharedItems);
        const int n = 1000 + int(m_rng.bounded(9000));
        // The listing's address ends in 3000000000 + n, using the same n as its picture.
        return message(true, t, QStringLiteral("item"),
                       {{"item", QJsonObject{{"title", p.title},
                                             {"price_string", p.price},
                                             {"item_url", QStringLiteral("https://www.avito.ru/moskva/%1_%2")
                                                              .arg(QLatin1String(p.slug))
                                                              .arg(3000000000LL + n)},
                                             {"image_url", photoPath(n, "140x105")}}}});
    }
    case UserToUser:
        return text(true, t, pick(texts::kU2uTexts));
    case VoiceIn:
        return message(true, t, QStringLiteral("voice"), {{"voice", QJsonObject{{"voice_id", hexId()}}}});
    case MissedCall:
        return message(true, t, QStringLiteral("call"),
                       {{"call", QJsonObject{{"status", "missed"}, {"target_user_id", m_sellerId}}}});
    case DeletedIn:
        return message(true, t, QStringLiteral("deleted"), {});
    case LocationOut: {
        const texts::Place& place = pick(texts::kPlaces);
        return message(false, t, QStringLiteral("location"),
                       {{"location", QJsonObject{{"kind", "house"},
                                                 {"lat", place.lat},
                                                 {"lon", place.lon},
                                                 {"text", place.text},
                                                 {"title", place.title}}}});
    }
    case LinkMessage: {
        const QString url = pick(texts::kLinks);
        return message(true, t, QStringLiteral("link"),
                       {{"link", QJsonObject{{"text", url}, {"url", url}, {"preview", QJsonValue::Null}}}});
    }
    case ReadIn:
        return text(true, t, pick(texts::kBuyerQuestions));
    case SystemNote:
        return message(true, t, QStringLiteral("system"),
                       {{"text", pick(texts::kSystemTexts)}, {"flow_id", "seller_audience_discount"}});
    }
    // Only reached for a value outside the named scenarios.
    return text(true, t, pick(texts::kBuyerQuestions));
}

// The turns before the last message: the buyer opens, then questions and answers.
void Generator::talk(SandboxChat& chat, int turns, qint64 lastTime, bool u2u) {
    // Walks backwards from lastTime: each step goes back two minutes plus up to three hours. k ==
    // 1 is the earliest turn and odd k are the buyer's, so the buyer always opens. Prepending
    // keeps the list in time order.
    qint64 t = lastTime;
    QList<QJsonObject> earlier;
    for (int k = turns; k > 0; --k) {
        t -= 2 * kMinute + m_rng.bounded(int(3 * kHour));
        const bool in = k % 2 == 1;
        QString body;
        if (k == 1)
            body = u2u ? pick(texts::kU2uTexts) : pick(texts::kGreetings);
        else
            body = in ? pick(texts::kBuyerQuestions) : pick(texts::kSellerAnswers);
        earlier.prepend(text(in, t, body));
    }
    // talk assigns chat.messages, so it must run before anything is appended in chat().
    chat.created = t - kMinute;
    chat.messages = earlier;
}

SandboxChat Generator::chat(int i, int count) {
    const auto scenario = Scenario(i % kScenarios);
    const bool u2u = scenario == UserToUser;
    SandboxChat chat;
    chat.id = chatId(u2u);
    // The buyer id falls in [200000000, 900000000). It is drawn before the name and the listing,
    // and that order is part of what makes chats repeatable.
    m_buyerId = 200000000 + m_rng.bounded(700000000);
    chat.buyerId = m_buyerId;

    // One buyer in 25 has no name: the title then comes from the listing.
    const QString name = i % 25 == 24 ? QString() : texts::buyerName(m_rng.bounded(1 << 20));
    qint64 itemId = 0;
    if (!u2u) {
        const texts::Product& p = pick(texts::kProducts);
        itemId = 2000000000LL + m_rng.bounded(900000000);
        // The listing photo number falls between 100 and 999, apart from the shared-listing photos
        // of 1000 to 9999.
        const int photo = 100 + int(m_rng.bounded(900));
        chat.context = QJsonObject{
            {"type", "item"},
            {"value",
             QJsonObject{
                 {"id", itemId},
                 {"title", p.title},
                 {"price_string", p.price},
                 {"status_id", 10},
                 {"user_id", m_sellerId},
                 {"url",
                  QStringLiteral("https://www.avito.ru/moskva/%1_%2").arg(QLatin1String(p.slug)).arg(itemId)},
                 {"images", QJsonObject{{"count", 1 + int(m_rng.bounded(8))},
                                        {"main", QJsonObject{{"140x105", photoPath(photo, "140x105")}}}}}}},
        };
    }
    // Either order: the program must find the seller's own entry by id, not by place.
    const QJsonObject seller = sellerEntry(itemId);
    const QJsonObject buyer = buyerEntry(m_buyerId, name, i);
    // Odd indexes list the buyer first, even indexes the seller.
    chat.users = i % 2 ? QJsonArray{buyer, seller} : QJsonArray{seller, buyer};

    const qint64 last = m_now - ageOf(i, count);
    // A long talk has 10 to 14 earlier turns; every other chat has 1 to 6.
    const int turns = scenario == LongTalk ? 10 + int(m_rng.bounded(5)) : 1 + int(m_rng.bounded(6));
    // A long talk has a picture from the seller twenty minutes before its end.
    const qint64 picture = last - 20 * kMinute;
    // For a long talk the turns end at least two minutes before the picture, and the seller's
    // closing follows it at the chat's last time.
    talk(chat, turns, scenario == LongTalk ? picture : last, u2u);
    if (scenario == LongTalk)
        chat.messages.append(special(LongTalk, picture));
    QJsonObject final =
        scenario == LongTalk ? text(false, last, pick(texts::kSellerClosings)) : special(scenario, last);
    // The newest incoming message stays unread, except where the seller has read it.
    if (final.value("direction").toString() == QLatin1String("in") && scenario != ReadIn)
        final.insert("is_read", false);
    // For this scenario the message before the final one also stays unread when it is the buyer's,
    // giving two unread messages.
    if (scenario == UnreadEmoji && chat.messages.size() > 1 &&
        chat.messages.last().value("direction").toString() == QLatin1String("in"))
        chat.messages.last().insert("is_read", false);
    chat.messages.append(final);
    return chat;
}

} // namespace

// Only these two seller ids have chats; any other id gets 0 and so an empty list.
int seededChatCount(qint64 sellerId) {
    switch (sellerId) {
    case 10000001:
        return 37;
    case 10000002:
        return 1300;
    default:
        return 0;
    }
}

// Each call builds a fresh Generator, so the same profile, count and time give the same list
// again.
QList<SandboxChat> generateChats(const QJsonObject& sellerProfile, int count, qint64 nowSecs) {
    Generator generator(sellerProfile, nowSecs);
    QList<SandboxChat> chats;
    chats.reserve(count);
    for (int i = 0; i < count; ++i)
        chats.append(generator.chat(i, count));
    return chats;
}

// Uses the global generator, so unlike hexId these ids do not repeat between runs.
QString newMessageId() {
    QString id;
    id.reserve(32);
    for (int k = 0; k < 4; ++k)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return id;
}

} // namespace sandbox
