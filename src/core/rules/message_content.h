#pragma once

#include "core/avito/messenger_types.h"

#include "wire/message_text.h"

#include <QString>

#include <optional>

// What a message holds beyond text. The marketplace sends pictures, listing cards,
// locations, voice messages, calls and deleted messages with no `content.text`; the
// text rules would show them all as "Сообщение", so they get short texts of their own
// and the bubble gets the picture or the card.
namespace rules {

// The kinds and their short texts are the wire library's (wire/message_text.h), which the relay
// announces messages with too.
using MessageKind = wire::MessageKind;
using wire::messageKind;

// wire::typedText as a QString: "Фото", the listing's "title • price", the location's text,
// "Голосовое сообщение", "Пропущенный звонок", "Сообщение удалено". None for text, link and
// unknown messages and whenever `content.text` is present (the text rules then apply unchanged).
std::optional<QString> typedContentText(const avito::MessageObject& message);

// The picture of an image message in a size that fits a bubble (640x480 first).
std::optional<QString> messageImageUrl(const avito::MessageObject& message);

// A listing shared in a message.
struct ItemCard {
    QString title; // "Объявление" when the card has none
    QString price; // "" when none
    QString url;
    QString imageUrl;
};
std::optional<ItemCard> messageItemCard(const avito::MessageObject& message);

} // namespace rules
