#pragma once

#include <QString>

// What a screen reader says for a row that is drawn as several texts, badges and icons: one
// sentence in the order the eye reads the row, the most telling part (who) first. Shown
// signs that read badly aloud ("•", a red dot with a number) become words.
namespace rules {

struct ChatCardSpeech {
    QString buyer;       // the card's title
    bool unread = false; // the "Новое" mark
    int unreadCount = 0; // the red badge; 0 when none is shown
    bool awaiting = false;
    QString listing; // the listing line, "Диван угловой • 1 000 ₽"; "" for none
    QString lastMessage;
    QString time;
    QString account; // the inbox: the account the chat came through; "" elsewhere
};
// "Павел М., новое, Диван угловой 1 000 ₽: Ещё актуально? 12:03"
QString chatCardName(const ChatCardSpeech& card);

// A message bubble's delivery as the program knows it.
enum class Delivery { None, Sending, Sent, Read, Failed, Unknown, Queued };
// "Вы: Да, актуально. 12:05, прочитано"; author "" when the bubble's author goes without saying.
QString messageName(const QString& author, const QString& text, const QString& time, Delivery delivery);

} // namespace rules
