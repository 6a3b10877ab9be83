/*
 * Tests the spoken names built for chat cards and messages. Chat card rows show the order of the
 * parts: the buyer's name, "новое" when the card is new, an unread count with its word ending,
 * "ждёт ответа", the listing, then a colon, the text, the time and finally the account. Message
 * rows show the author and text, the fixed time, and a word for the delivery state.
 */
#include "core/rules/spoken_text.h"

#include <QTest>

// Both types must be declared as metatypes before `QTest::addColumn` can hold them.
Q_DECLARE_METATYPE(rules::ChatCardSpeech)
Q_DECLARE_METATYPE(rules::Delivery)

class TstSpokenText : public QObject {
    Q_OBJECT
private slots:
    void chatCards_data() {
        QTest::addColumn<rules::ChatCardSpeech>("card");
        QTest::addColumn<QString>("name");
        const QString buyer = QStringLiteral("Павел М.");
        const QString listing = QStringLiteral("Диван угловой • 1 000 ₽");
        const QString text = QStringLiteral("Ещё актуально?");
        const QString time = QStringLiteral("12:03");
        // The listing's "•" separator is dropped: "Диван угловой • 1 000 ₽" is spoken as "Диван
        // угловой 1 000 ₽".
        QTest::newRow("new, with a listing")
            << rules::ChatCardSpeech{buyer, true, 0, false, listing, text, time, {}}
            << "Павел М., новое, Диван угловой 1 000 ₽: Ещё актуально? 12:03";
        QTest::newRow("read, no listing") << rules::ChatCardSpeech{buyer, false, 0, false, {}, text, time, {}}
                                          << "Павел М.: Ещё актуально? 12:03";
        // With the new flag and a count of 3 both given, both are spoken, followed by the
        // awaiting-reply note.
        QTest::newRow("unread count agrees, awaiting")
            << rules::ChatCardSpeech{buyer, true, 3, true, {}, text, time, {}}
            << "Павел М., новое, 3 непрочитанных, ждёт ответа: Ещё актуально? 12:03";
        // A count of 1 takes the singular ending. An empty time leaves nothing after the text.
        QTest::newRow("one unread") << rules::ChatCardSpeech{buyer, false, 1, false, {}, text, {}, {}}
                                    << "Павел М., 1 непрочитанное: Ещё актуально?";
        // The account comes last, after a comma, as "аккаунт" and the account's name.
        QTest::newRow("inbox names the account")
            << rules::ChatCardSpeech{buyer,   false, 0,    false,
                                     listing, text,  time, QStringLiteral("Мария Иванова")}
            << "Павел М., Диван угловой 1 000 ₽: Ещё актуально? 12:03, аккаунт Мария Иванова";
        // A name of only spaces, with every other part empty, gives "Без имени" on its own with no
        // colon.
        QTest::newRow("nothing but a nameless buyer")
            << rules::ChatCardSpeech{QStringLiteral("  "), false, 0, false, {}, {}, {}, {}} << "Без имени";
    }
    void chatCards() {
        QFETCH(rules::ChatCardSpeech, card);
        QFETCH(QString, name);
        QCOMPARE(rules::chatCardName(card), name);
    }

    void messages_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("text");
        QTest::addColumn<rules::Delivery>("delivery");
        QTest::addColumn<QString>("name");
        QTest::newRow("buyer's") << "Павел М."
                                 << "Ещё актуально?" << rules::Delivery::None
                                 << "Павел М.: Ещё актуально? 12:03";
        // Each delivery state adds its word after the time; None adds nothing.
        QTest::newRow("own, read") << "Вы"
                                   << "Да" << rules::Delivery::Read << "Вы: Да 12:03, прочитано";
        QTest::newRow("own, sent") << "Вы"
                                   << "Да" << rules::Delivery::Sent << "Вы: Да 12:03, доставлено";
        QTest::newRow("own, sending") << "Вы"
                                      << "Да" << rules::Delivery::Sending << "Вы: Да 12:03, отправляется";
        QTest::newRow("own, failed") << "Вы"
                                     << "Да" << rules::Delivery::Failed << "Вы: Да 12:03, не отправлено";
        QTest::newRow("own, unknown")
            << "Вы"
            << "Да" << rules::Delivery::Unknown << "Вы: Да 12:03, неизвестно, дошло ли";
        QTest::newRow("own, queued") << "Вы"
                                     << "Да" << rules::Delivery::Queued << "Вы: Да 12:03, в очереди";
        // With no author and no text there is no "author:" prefix, and "без текста" takes the
        // text's place.
        QTest::newRow("a picture, no author") << ""
                                              << "" << rules::Delivery::None << "без текста 12:03";
    }
    void messages() {
        QFETCH(QString, author);
        QFETCH(QString, text);
        QFETCH(rules::Delivery, delivery);
        QFETCH(QString, name);
        // Every row uses the same time, "12:03".
        QCOMPARE(rules::messageName(author, text, QStringLiteral("12:03"), delivery), name);
    }
};

QTEST_APPLESS_MAIN(TstSpokenText)
#include "tst_spoken_text.moc"
