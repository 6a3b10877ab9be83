/*
 * Holds the fixed Russian-language text pools for the sandbox's chat fixtures: listings, opening
 * lines, questions and answers, closing lines, links, user-to-user and system texts, meeting
 * places and buyer names. Each pool is an inline constexpr array of narrow UTF-8 literals, so
 * every translation unit that includes it shares one definition and can size it with std::size.
 * Only buyerName turns anything into a QString, and it depends on its number alone, so the same n
 * always yields the same name.
 */
#pragma once

#include <QString>

#include <iterator>

// What buyers and sellers write in the sandbox's chats: the pools the fixtures pick from.
namespace sandbox::texts {

// A listing a chat can be about; price is display text with its currency already in it, not a
// number to compute with.
struct Product {
    const char* title;
    const char* price;
    const char* slug; // "category/name", for the listing's address
};

// A meeting point: text is the full address, title the same address without the city, lat and lon
// decimal degrees; keep an entry's four fields in agreement when editing.
struct Place {
    const char* text;
    const char* title;
    double lat;
    double lon;
};

// Twenty listings; like every pool here they are UTF-8 literals and need QString::fromUtf8, as
// buyerName uses.
inline constexpr Product kProducts[] = {
    {"iPhone 13 Pro, 256 ГБ, графитовый", "74 990 ₽", "telefony/iphone_13_pro_256_gb"},
    {"Детская коляска Cybex Priam 3 в 1", "38 000 ₽", "tovary_dlya_detey_i_igrushki/kolyaska_cybex_priam"},
    {"Диван угловой IKEA Фрихетэн", "25 000 ₽", "mebel_i_interer/divan_uglovoy_ikea"},
    {"Велосипед горный Stels Navigator 700", "18 500 ₽", "velosipedy/stels_navigator_700"},
    {"Куртка зимняя The North Face, р. M", "9 900 ₽", "odezhda_obuv_aksessuary/kurtka_the_north_face"},
    {"Кофемашина DeLonghi Magnifica S", "21 000 ₽", "bytovaya_tehnika/kofemashina_delonghi"},
    {"PlayStation 5 с двумя геймпадами", "52 000 ₽", "igry_pristavki_i_programmy/playstation_5"},
    {"Зимние шины Nokian Hakkapeliitta 8, R16", "32 000 ₽", "zapchasti_i_aksessuary/shiny_nokian_r16"},
    {"Шкаф-купе 180 см, белый глянец", "12 000 ₽", "mebel_i_interer/shkaf_kupe_180"},
    {"Ноутбук Lenovo ThinkPad X1 Carbon Gen 9", "65 000 ₽", "noutbuki/lenovo_thinkpad_x1_carbon"},
    {"Гитара акустическая Yamaha F310", "11 500 ₽", "muzykalnye_instrumenty/gitara_yamaha_f310"},
    {"Стиральная машина Bosch Serie 4, 7 кг", "19 990 ₽", "bytovaya_tehnika/stiralnaya_mashina_bosch"},
    {"Робот-пылесос Xiaomi Mi Robot Vacuum", "14 000 ₽", "bytovaya_tehnika/robot_pylesos_xiaomi"},
    {"Щенки вельш-корги пемброк", "45 000 ₽", "sobaki/schenki_velsh_korgi"},
    {"Кроссовки Nike Air Max 90, 42 размер", "7 500 ₽", "odezhda_obuv_aksessuary/nike_air_max_90"},
    {"Монитор Dell U2720Q 27\" 4K", "29 000 ₽", "tovary_dlya_kompyutera/monitor_dell_u2720q"},
    {"Комод из массива сосны", "6 000 ₽", "mebel_i_interer/komod_massiv_sosny"},
    {"Сноуборд Burton Custom 158 с креплениями", "27 000 ₽", "sport_i_otdyh/snoubord_burton_custom"},
    {"Квартира-студия, 28 м², 5/17 эт.", "4 850 000 ₽", "kvartiry/studiya_28_m"},
    {"Набор посуды Tefal Ingenio, 10 предметов", "4 200 ₽", "posuda_i_tovary_dlya_kuhni/tefal_ingenio"},
};

// Same shape as kProducts, a separate pool of four further items.
inline constexpr Product kSharedItems[] = {
    {"Чехол кожаный для iPhone 13 Pro", "1 500 ₽", "telefony/chehol_iphone_13_pro"},
    {"Автокресло Britax Römer 0–13 кг", "6 500 ₽", "tovary_dlya_detey_i_igrushki/avtokreslo_britax"},
    {"Журнальный столик, дуб", "3 800 ₽", "mebel_i_interer/zhurnalnyy_stolik_dub"},
    {"Шлем велосипедный Giro, M", "2 300 ₽", "velosipedy/shlem_giro"},
};

// Some lines carry emoji that lie outside the Basic Multilingual Plane, so once converted each
// takes two UTF-16 units in a QString's length.
inline constexpr const char* kGreetings[] = {
    "Здравствуйте! Ещё продаёте?",
    "Добрый день, объявление актуально?",
    "Здравствуйте, актуально?",
    "Привет! Ещё в наличии?",
    "Добрый вечер! Можно задать пару вопросов?",
    "Здравствуйте 👋 Товар ещё доступен?",
};

inline constexpr const char* kBuyerQuestions[] = {
    "Какой торг уместен?",
    "Можно посмотреть сегодня вечером?",
    "А доставка Авито возможна?",
    "Где можно забрать?",
    "Состояние какое? Есть царапины?",
    "Почему продаёте?",
    "Чек и коробка сохранились?",
    "Отдадите чуть дешевле, если заберу сегодня?",
    "Можете отправить в Казань?",
    "Сколько пользовались?",
    "А фото при дневном свете можно?",
};

inline constexpr const char* kSellerAnswers[] = {
    "Здравствуйте! Да, актуально 😊",
    "Добрый день! Да, в наличии",
    "Небольшой торг при осмотре возможен",
    "Можно сегодня после 19:00",
    "Да, отправлю Авито Доставкой, оформляйте",
    "Забрать можно у метро Тульская",
    "Состояние отличное, без царапин",
    "Коробка и чек есть",
    "Цена окончательная, извините",
    "Переезжаем, поэтому продаём",
    "Пользовались около года, всё работает",
};

inline constexpr const char* kBuyerClosings[] = {
    "Отлично, беру! Когда удобно встретиться? 🙂",
    "Спасибо! Выезжаю, буду через час 🚗",
    "Договорились 🤝 Завтра в 12 подойдёт?",
    "Супер 👍 Оформил доставку",
    "А можно ещё фото сбоку? 📸",
    "Спасибо, подумаю 🤔",
    "Жду ответа 🙏",
};

inline constexpr const char* kSellerClosings[] = {
    "Хорошо, жду вас завтра в 12:00 👍",
    "Отправила, трек-номер пришлю вечером",
    "Да, конечно, договоримся",
    "Бронирую за вами до вечера",
    "Спасибо за покупку! 🌷",
};

// Message texts that are whole URLs.
inline constexpr const char* kLinks[] = {
    "https://www.avito.ru/moskva/telefony/iphone_13_pro_256_gb_2841503317",
    "https://disk.yandex.ru/i/Xq7Z1pLm3b9VwA",
    "https://www.avito.ru/sankt-peterburg/mebel_i_interer/divan_ikea_3188412290",
};

inline constexpr const char* kU2uTexts[] = {
    "Привет! Это Сергей, мы договаривались насчёт велосипеда",
    "Здравствуйте, вы мне звонили по поводу ремонта?",
    "Добрый день! Подскажите, вы ещё занимаетесь доставкой мебели?",
    "Спасибо за вчерашнюю сделку, всё отлично 👍",
};

// Texts in the voice of the platform rather than of either party.
inline constexpr const char* kSystemTexts[] = {
    "Покупатель оформил заказ с Авито Доставкой",
    "Сделка завершена. Оцените покупателя",
};

inline constexpr Place kPlaces[] = {
    {"Москва, ул. Большая Тульская, 10", "ул. Большая Тульская, 10", 55.7063, 37.6219},
    {"Москва, Ленинский проспект, 32А", "Ленинский проспект, 32А", 55.7075, 37.5855},
    {"Москва, Ходынский бульвар, 4, ТЦ Авиапарк", "Ходынский бульвар, 4", 55.7903, 37.5313},
};

// Thirty first names; buyerName picks by n modulo 30, so the first name repeats every 30 values of
// n.
inline constexpr const char* kFirstNames[] = {
    "Анна",    "Дмитрий",  "Екатерина", "Сергей",  "Ольга",   "Иван",    "Наталья",  "Михаил",
    "Татьяна", "Андрей",   "Елена",     "Павел",   "Юлия",    "Николай", "Светлана", "Артём",
    "Ксения",  "Владимир", "Марина",    "Кирилл",  "Алина",   "Денис",   "Виктория", "Роман",
    "Полина",  "Максим",   "Дарья",     "Евгений", "Людмила", "Тимур",
};

// Sixteen initials, each already ending in its full stop, so buyerName only puts a space before
// it.
inline constexpr const char* kInitials[] = {"А.", "Б.", "В.", "Г.", "Д.", "Е.", "К.", "Л.",
                                            "М.", "Н.", "О.", "П.", "Р.", "С.", "Т.", "Ф."};

// "Анна", "Анна К." — as buyers' names appear on the marketplace.
inline QString buyerName(quint32 n) {
    // For n = 70 this is 70 % 30 = 10, the eleventh name.
    const QString first = QString::fromUtf8(kFirstNames[n % std::size(kFirstNames)]);
    // Whole blocks of 64 consecutive n share one form, and blocks 0, 3, 6, … give the bare name: n
    // = 5 has 5 / 64 = 0 and returns kFirstNames[5] alone, so about a third of buyers show no
    // initial.
    if ((n / 64) % 3 == 0)
        return first;
    // The initial changes every 8 values of n and cycles over 16: n = 70 gives 70 / 64 = 1 (not
    // bare) and 70 / 8 = 8, so the result is kFirstNames[10], a space and kInitials[8].
    return first + QLatin1Char(' ') + QString::fromUtf8(kInitials[(n / 8) % std::size(kInitials)]);
}

} // namespace sandbox::texts
