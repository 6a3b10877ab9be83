#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <string>

// The text a new message is announced with, from a marketplace message record (a chat's
// `last_message`, a history entry or a webhook's `value`: `type` and `content`). The relay puts
// it in "message_new", the desktop's monitor shows it for what polling finds, so a message reads
// the same whichever way it arrives.
namespace wire {

enum class MessageKind { Text, Link, Image, Item, Location, Voice, Call, Deleted, Other };

// By the message's `type`, else by which content record it carries.
MessageKind messageKind(const boost::json::object& message);

// The short text of a typed message without `content.text`: "Фото", the listing's
// "title • price", the location's text, "Голосовое сообщение", "Пропущенный звонок" (the
// marketplace reports only missed calls), "Сообщение удалено". None for text, link and
// unknown messages and whenever `content.text` is present.
std::optional<std::string> typedText(const boost::json::object& message);

// The notification text: the typed text, else `content.text` as text, else "Новое сообщение".
std::string messageText(const boost::json::object& message);

} // namespace wire
