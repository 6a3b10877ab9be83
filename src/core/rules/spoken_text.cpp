/*
 * Builds screen-reader sentences for chat cards and message bubbles. Trimmed parts are joined in
 * reading order, empty ones are dropped, and the delivery state becomes words. countText is given
 * three word forms for the unread count.
 */
#include "spoken_text.h"

#include "formats.h"

#include <QStringList>

namespace rules {

namespace {
// The listing line's separator is a sign for the eye; aloud the title and price just follow.
QString spokenListing(const QString& listing) {
    QString out = listing;
    // Only the bullet with a space on each side is replaced, so a bare "•" stays in the text.
    out.replace(QStringLiteral(" • "), QStringLiteral(" "));
    return out.trimmed();
}
} // namespace

QString chatCardName(const ChatCardSpeech& card) {
    QStringList parts;
    // A blank buyer name still gives a leading part, so the sentence always begins with who.
    parts << (card.buyer.trimmed().isEmpty() ? QStringLiteral("Без имени") : card.buyer.trimmed());
    if (card.unread) {
        parts << QStringLiteral("новое");
    }
    if (card.unreadCount > 0) {
        parts << countText(card.unreadCount, QStringLiteral("непрочитанное"), QStringLiteral("непрочитанных"),
                           QStringLiteral("непрочитанных"));
    }
    if (card.awaiting) {
        parts << QStringLiteral("ждёт ответа");
    }
    const QString listing = spokenListing(card.listing);
    if (!listing.isEmpty()) {
        parts << listing;
    }
    // For example, buyer "Павел М.", unread and the listing "Диван угловой • 1 000 ₽" give "Павел
    // М., новое, Диван угловой 1 000 ₽"; a message and time then add ": Ещё актуально? 12:03".
    QString name = parts.join(QStringLiteral(", "));
    const QString message = card.lastMessage.trimmed();
    const QString time = card.time.trimmed();
    // The colon is added only when a message or a time follows, so a card with neither does not
    // end in one.
    if (!message.isEmpty() || !time.isEmpty()) {
        name += QStringLiteral(":");
        if (!message.isEmpty()) {
            name += QLatin1Char(' ') + message;
        }
        if (!time.isEmpty()) {
            name += QLatin1Char(' ') + time;
        }
    }
    // The account comes last, after the time, and only when it is not blank.
    if (!card.account.trimmed().isEmpty()) {
        name += QStringLiteral(", аккаунт ") + card.account.trimmed();
    }
    return name;
}

QString messageName(const QString& author, const QString& text, const QString& time, Delivery delivery) {
    // A blank author drops the "author: " prefix entirely.
    QString name = author.trimmed().isEmpty() ? QString() : author.trimmed() + QStringLiteral(": ");
    name += text.trimmed().isEmpty() ? QStringLiteral("без текста") : text.trimmed();
    if (!time.trimmed().isEmpty()) {
        name += QLatin1Char(' ') + time.trimmed();
    }
    // Delivery::None adds nothing. Each other state appends its words after a comma.
    switch (delivery) {
    case Delivery::None:
        break;
    case Delivery::Sending:
        name += QStringLiteral(", отправляется");
        break;
    case Delivery::Sent:
        name += QStringLiteral(", доставлено");
        break;
    case Delivery::Read:
        name += QStringLiteral(", прочитано");
        break;
    case Delivery::Failed:
        name += QStringLiteral(", не отправлено");
        break;
    case Delivery::Unknown:
        name += QStringLiteral(", неизвестно, дошло ли");
        break;
    case Delivery::Queued:
        name += QStringLiteral(", в очереди");
        break;
    }
    return name;
}

} // namespace rules
