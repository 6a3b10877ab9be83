/*
 * Backs the item form for new drafts, saved drafts and marketplace listings. start reads the item
 * and account and fills the fields, for a listing also from any draft kept of it. It then resolves
 * an account, or fetches the listing's marketplace info. _saveItem sends only a changed price to
 * the marketplace and stores the rest as a draft through DraftStore. Photos are copied into
 * DraftStore as they are added, and the destructor hands the copies to dropUnusedPhotos.
 */
#include "create_item_screen.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/formats.h"
#include "core/rules/listing_rules.h"
#include "draft_store.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QUrl>

namespace {

// Turns UTF-8 pairs into {id, name} maps in the order given, the shape the drop-downs and nameIn
// read.
QVariantList table(std::initializer_list<std::pair<const char*, const char*>> rows) {
    QVariantList out;
    for (const auto& [id, name] : rows)
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(id)},
                               {QStringLiteral("name"), QString::fromUtf8(name)}});
    return out;
}

// Linear search; an unknown id gives an empty name, which is what a draft then stores.
QString nameIn(const QVariantList& rows, const QString& id) {
    for (const QVariant& v : rows)
        if (v.toMap().value(QStringLiteral("id")).toString() == id)
            return v.toMap().value(QStringLiteral("name")).toString();
    return {};
}

// An optional sign and digits, blanks around allowed, within 64 bits.
std::optional<qint64> wholePrice(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The id under which a listing's own category or address stands in a drop-down.
const QString kOwn = QStringLiteral("listing");

// An empty code is looked up as "unknown", so a status row always has a label.
QString statusText(const QString& code) {
    return rules::statusChip(code.isEmpty() ? QStringLiteral("unknown") : code).label;
}

// Non-ISO text is returned unchanged; an absent value gives an empty string, which the facts list
// then skips.
QString dateText(const QVariant& value) {
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : value.toString();
}

} // namespace

CreateItemScreenState::CreateItemScreenState(QObject* parent) : QObject(parent) {}

// Nothing is dropped without an account, since copies are only made once a client id is known.
CreateItemScreenState::~CreateItemScreenState() {
    // Copies of photos the form made and no draft kept stay on no disk.
    if (!m_copied.isEmpty() && !m_clientId.isEmpty())
        DraftStore::instance().dropUnusedPhotos(m_clientId, m_copied);
}

// Ids 1 to 9 belong to this form; a listing's own category appears instead under kOwn.
QVariantList CreateItemScreenState::categoryTable() {
    return table({{"1", "Транспорт"},
                  {"2", "Недвижимость"},
                  {"3", "Работа"},
                  {"4", "Услуги"},
                  {"5", "Личные вещи"},
                  {"6", "Для дома и дачи"},
                  {"7", "Хобби и отдых"},
                  {"8", "Животные"},
                  {"9", "Бизнес"}});
}

QVariantList CreateItemScreenState::cityTable() {
    return table({{"1", "Москва"},
                  {"2", "Санкт-Петербург"},
                  {"3", "Новосибирск"},
                  {"4", "Екатеринбург"},
                  {"5", "Казань"},
                  {"6", "Нижний Новгород"},
                  {"7", "Челябинск"},
                  {"8", "Самара"},
                  {"9", "Омск"}});
}

// The listing's own entry is prepended only when it has a name, so nameIn can find kOwn while it
// is selected.
QVariantList CreateItemScreenState::categories() const {
    QVariantList rows = categoryTable();
    if (!m_ownCategory.isEmpty())
        rows.prepend(QVariantMap{{QStringLiteral("id"), kOwn}, {QStringLiteral("name"), m_ownCategory}});
    return rows;
}

QVariantList CreateItemScreenState::cities() const {
    QVariantList rows = cityTable();
    if (!m_ownCity.isEmpty())
        rows.prepend(QVariantMap{{QStringLiteral("id"), kOwn}, {QStringLiteral("name"), m_ownCity}});
    return rows;
}

// Presence is checked by key in the item, except images, which count as missing when the list is
// empty. Example: an item without description and condition gets the sentence naming those two put
// in front.
QString CreateItemScreenState::missingText() const {
    if (!isListing())
        return {};
    QStringList missing;
    if (!m_item.contains(QStringLiteral("description")))
        missing << QStringLiteral("описание");
    if (m_item.value(QStringLiteral("images")).toList().isEmpty())
        missing << QStringLiteral("фотографии");
    if (!m_item.contains(QStringLiteral("condition")))
        missing << QStringLiteral("состояние");
    QString text =
        QStringLiteral("На маркетплейсе меняется только цена; остальное сохраняется черновиком для "
                       "файла автозагрузки.");
    if (!missing.isEmpty())
        text.prepend(
            QStringLiteral("Маркетплейс не отдаёт %1 объявления. ").arg(missing.join(QStringLiteral(", "))));
    return text;
}

// The ids here are what m_condition holds and what a draft stores as condition.
QVariantList CreateItemScreenState::conditions() {
    return table({{"new", "Новое"}, {"used", "Б/у"}, {"broken", "Не на ходу"}});
}

// Fields are filled before itemChanged and formChanged so QML reads them already loaded.
// Marketplace info is fetched only when an account came with the arguments.
void CreateItemScreenState::start(const QVariantMap& args) {
    m_item = args.value(QStringLiteral("item")).toMap();
    m_clientId = args.value(QStringLiteral("account")).toString();
    if (isEditing())
        _loadExistingItem();
    Q_EMIT itemChanged();
    Q_EMIT formChanged();
    if (m_clientId.isEmpty())
        resolveAccount();
    else if (isListing())
        loadMarketplaceInfo();
}

// m_clientId is checked again after the await, since addPhotos or _saveItem can set it in the
// meantime.
QCoro::Task<> CreateItemScreenState::resolveAccount() {
    QPointer<CreateItemScreenState> self(this);
    co_await AccountRegistry::instance().ensureLoaded();
    if (!self || !m_clientId.isEmpty())
        co_return;
    m_clientId = AccountRegistry::instance().resolve(QString());
    m_noAccount = m_clientId.isEmpty();
    Q_EMIT accountChanged();
}

// The price is normalized with plainNumber. m_loaded records the fields as loaded, and _saveItem
// resets it after every save.
void CreateItemScreenState::_loadExistingItem() {
    const QVariant price = m_item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value"));
    m_price = price.isValid() ? rules::plainNumber(price) : QString();
    const QVariantMap category = m_item.value(QStringLiteral("category")).toMap();
    const QVariantMap location = m_item.value(QStringLiteral("location")).toMap();
    if (!isListing()) {
        // A draft: made in this form, from its tables (or a listing's own entries).
        m_title = m_item.value(QStringLiteral("title")).toString();
        m_description = m_item.value(QStringLiteral("description")).toString();
        const QVariant categoryId = category.value(QStringLiteral("id"));
        m_category = categoryId.isValid() ? rules::plainNumber(categoryId) : QString();
        const QVariant cityId = location.value(QStringLiteral("id"));
        m_city = cityId.isValid() ? rules::plainNumber(cityId) : QString();
        // An entry saved under kOwn brings its own name back, so the drop-down can show it again.
        if (m_category == kOwn)
            m_ownCategory = category.value(QStringLiteral("name")).toString();
        if (m_city == kOwn)
            m_ownCity = location.value(QStringLiteral("name")).toString();
        // A missing condition defaults to new.
        m_condition = m_item.value(QStringLiteral("condition"), QStringLiteral("new")).toString();
        m_autoloadId = m_item.value(QStringLiteral("autoloadId")).toString();
        for (const QVariant& image : m_item.value(QStringLiteral("images")).toList())
            m_photos << image.toMap().value(QStringLiteral("url")).toString();
        Q_EMIT photosChanged();
        m_loaded = fieldsNow();
        return;
    }
    // A marketplace listing: its category and address are the marketplace's own, not rows of
    // the tables (whose ids mean other things), so they stand as entries of their own.
    m_ownCategory = category.value(QStringLiteral("name")).toString();
    m_ownCity = location.value(QStringLiteral("name")).toString();
    m_title = m_item.value(QStringLiteral("title")).toString();
    m_description = m_item.value(QStringLiteral("description")).toString();
    // kOwn is selected only when the marketplace gave a name; otherwise the field stays empty, and
    // validate reports it unless only the price changed.
    m_category = m_ownCategory.isEmpty() ? QString() : kOwn;
    m_city = m_ownCity.isEmpty() ? QString() : kOwn;
    m_condition = m_item.value(QStringLiteral("condition"), QStringLiteral("new")).toString();
    // What the seller kept as a draft of this listing before is the form's starting point.
    const QVariantMap draft = m_clientId.isEmpty()
                                  ? QVariantMap()
                                  : DraftStore::instance().draftOfListing(
                                        m_clientId, m_item.value(QStringLiteral("id")).toLongLong());
    if (!draft.isEmpty()) {
        m_title = draft.value(QStringLiteral("title")).toString();
        m_description = draft.value(QStringLiteral("description")).toString();
        m_condition = draft.value(QStringLiteral("condition"), QStringLiteral("new")).toString();
        m_autoloadId = draft.value(QStringLiteral("autoloadId")).toString();
        const QString categoryId =
            draft.value(QStringLiteral("category")).toMap().value(QStringLiteral("id")).toString();
        const QString cityId =
            draft.value(QStringLiteral("location")).toMap().value(QStringLiteral("id")).toString();
        // A draft's category or city replaces the listing's own only when it has an id.
        if (!categoryId.isEmpty())
            m_category = categoryId;
        if (!cityId.isEmpty())
            m_city = cityId;
        for (const QVariant& image : draft.value(QStringLiteral("images")).toList())
            m_photos << image.toMap().value(QStringLiteral("url")).toString();
        Q_EMIT photosChanged();
    }
    m_loaded = fieldsNow();
    // The facts are shown at once from the item alone, and loadMarketplaceInfo redraws them when
    // the info arrives.
    showMarketplaceFacts({}, QString());
}

// add skips empty values, so a row appears only for a fact that is known. Status and link prefer
// the fetched info over the item.
void CreateItemScreenState::showMarketplaceFacts(const QVariantMap& info, const QString& infoError) {
    QVariantList facts;
    const auto add = [&facts](const QString& label, const QString& value) {
        if (!value.isEmpty())
            facts.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    };
    add(QStringLiteral("Название"), m_item.value(QStringLiteral("title")).toString());
    if (m_item.contains(QStringLiteral("price")))
        add(QStringLiteral("Цена"),
            rules::rublesOf(m_item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value"))));
    add(QStringLiteral("Категория"), m_ownCategory);
    add(QStringLiteral("Адрес"), m_ownCity);
    const QString status =
        info.value(QStringLiteral("status"), m_item.value(QStringLiteral("status"))).toString();
    add(QStringLiteral("Статус"), statusText(status));
    add(QStringLiteral("Ссылка"),
        info.value(QStringLiteral("url"), m_item.value(QStringLiteral("url"))).toString());
    add(QStringLiteral("ID в автозагрузке"), info.value(QStringLiteral("autoload_item_id")).toString());
    add(QStringLiteral("Размещено"), dateText(info.value(QStringLiteral("start_time"))));
    add(QStringLiteral("Завершится"), dateText(info.value(QStringLiteral("finish_time"))));
    QStringList services;
    // Each service is shown as its id, followed by the end date when one is known.
    for (const QVariant& v : info.value(QStringLiteral("vas")).toList()) {
        const QVariantMap vas = v.toMap();
        const QString until = dateText(vas.value(QStringLiteral("finish_time")));
        services << vas.value(QStringLiteral("vas_id")).toString() +
                        (until.isEmpty() ? QString() : QStringLiteral(" до ") + until);
    }
    add(QStringLiteral("Услуги"), services.join(QStringLiteral(", ")));
    add(QStringLiteral("Сведения маркетплейса"),
        infoError.isEmpty() ? QString() : QStringLiteral("не загружены: ") + infoError);
    m_facts = facts;
    Q_EMIT marketplaceChanged();
}

// A failed read is logged and shown as a fact row. The form still works with the item's own data.
QCoro::Task<> CreateItemScreenState::loadMarketplaceInfo() {
    QPointer<CreateItemScreenState> self(this);
    const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
    QVariantMap info;
    QString failure;
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<QVariantMap>(Session)> read = [itemId](Session s) {
            return avito::fetchItemInfo(s.token, s.userId, itemId);
        };
        info = co_await AccountSessions::instance().withSession<QVariantMap>(m_clientId, read);
    } catch (...) {
        failure = currentErrorText();
        console::line(QStringLiteral("Не удалось прочитать объявление %1: ").arg(itemId) + failure);
    }
    // Checked after the await, before any member is touched.
    if (!self)
        co_return;
    // An autoload id from the marketplace replaces one taken from a draft.
    const QString autoloadId = info.value(QStringLiteral("autoload_item_id")).toString();
    if (!autoloadId.isEmpty())
        m_autoloadId = autoloadId;
    showMarketplaceFacts(info, failure);
}

// Lengths count characters as typed, untrimmed: a title of ten characters that includes spaces
// passes, and one of nine is rejected.
QVariantMap CreateItemScreenState::validate() const {
    QVariantMap errors;
    // Only a new price goes anywhere: the other fields are the marketplace's and stay as they are.
    const bool priceOnly = onlyPriceChanged();
    if (!priceOnly) {
        if (m_title.trimmed().isEmpty())
            errors.insert(QStringLiteral("title"), QStringLiteral("Введите название объявления"));
        else if (m_title.size() < 10)
            errors.insert(QStringLiteral("title"),
                          QStringLiteral("Название должно содержать минимум 10 символов"));
        if (m_description.trimmed().isEmpty())
            errors.insert(QStringLiteral("description"), QStringLiteral("Введите описание объявления"));
        else if (m_description.size() < 20)
            errors.insert(QStringLiteral("description"),
                          QStringLiteral("Описание должно содержать минимум 20 символов"));
    }
    // The price is checked on every save. Example: "0", "-5" and "abc" all get the invalid-price
    // message.
    if (m_price.trimmed().isEmpty()) {
        errors.insert(QStringLiteral("price"), QStringLiteral("Введите цену"));
    } else {
        const std::optional<qint64> price = wholePrice(m_price);
        if (!price || *price < 1)
            errors.insert(QStringLiteral("price"), QStringLiteral("Введите корректную цену"));
    }
    if (!priceOnly && m_category.isEmpty())
        errors.insert(QStringLiteral("category"), QStringLiteral("Выберите категорию"));
    if (!priceOnly && m_city.isEmpty())
        errors.insert(QStringLiteral("city"), QStringLiteral("Выберите город"));
    return errors;
}

void CreateItemScreenState::setSaving(bool value) {
    if (value == m_saving)
        return;
    m_saving = value;
    Q_EMIT savingChanged();
}

// Emits on every call, even when the error is the same as before.
void CreateItemScreenState::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void CreateItemScreenState::clearError() {
    setError(std::nullopt);
}

void CreateItemScreenState::save() {
    _saveItem();
}

// Starts from the whole item for a saved draft, so its other keys survive. A listing keeps only
// its id, and a new item starts empty. It dereferences wholePrice, so it relies on the price
// having passed validate, as it has in _saveItem.
QVariantMap CreateItemScreenState::draftRecord() const {
    QVariantMap draft;
    if (m_item.value(QStringLiteral("draft")).toBool())
        draft = m_item;
    else if (isEditing())
        draft.insert(QStringLiteral("id"), m_item.value(QStringLiteral("id")));
    if (!m_draftId.isEmpty())
        draft.insert(QStringLiteral("draftId"), m_draftId);
    draft.insert(QStringLiteral("title"), m_title);
    draft.insert(QStringLiteral("description"), m_description);
    draft.insert(QStringLiteral("price"), QVariantMap{{QStringLiteral("value"), *wholePrice(m_price)}});
    draft.insert(QStringLiteral("category"),
                 QVariantMap{{QStringLiteral("id"), m_category},
                             {QStringLiteral("name"), nameIn(categories(), m_category)}});
    draft.insert(QStringLiteral("location"), QVariantMap{{QStringLiteral("id"), m_city},
                                                         {QStringLiteral("name"), nameIn(cities(), m_city)}});
    if (!m_autoloadId.isEmpty())
        draft.insert(QStringLiteral("autoloadId"), m_autoloadId);
    draft.insert(QStringLiteral("condition"), m_condition);
    draft.insert(QStringLiteral("conditionName"), nameIn(conditions(), m_condition));
    QVariantList images;
    for (const QString& photo : m_photos)
        images.append(QVariantMap{{QStringLiteral("url"), photo}});
    draft.insert(QStringLiteral("images"), images);
    // Every record saved from here is marked as a draft, whatever the item's status was.
    draft.insert(QStringLiteral("status"), QStringLiteral("draft"));
    return draft;
}

// Errors are published before the saving check, so a second tap while saving still refreshes them
// but returns false.
QCoro::Task<bool> CreateItemScreenState::_saveItem() {
    m_errors = validate();
    Q_EMIT errorsChanged();
    if (!m_errors.isEmpty() || m_saving)
        co_return false;
    QPointer<CreateItemScreenState> self(this);
    setSaving(true);
    setError(std::nullopt);
    try {
        // The account is resolved only when none is known yet; the self check guards members after
        // the await.
        if (m_clientId.isEmpty()) {
            co_await AccountRegistry::instance().ensureLoaded();
            if (!self)
                co_return false;
            m_clientId = AccountRegistry::instance().resolve(QString());
        }
        if (m_clientId.isEmpty())
            throw Exception(QStringLiteral("Нет добавленных аккаунтов"));
        QStringList done;
        const bool isDraft = m_item.value(QStringLiteral("draft")).toBool();
        const qint64 price = *wholePrice(m_price);
        // Example: stored price 1000, form price 1200. The marketplace gets 1200, the item's price
        // becomes 1200 and DraftStore is told. A draft is saved only when more than the price
        // differs.
        if (isEditing() && !isDraft) {
            // Only the price can be changed on the marketplace; the rest becomes a draft.
            const qint64 before =
                m_item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")).toLongLong();
            if (price != before) {
                const qint64 itemId = m_item.value(QStringLiteral("id")).toLongLong();
                const std::function<QCoro::Task<bool>(Session)> update =
                    [itemId, price](Session s) -> QCoro::Task<bool> {
                    co_await avito::updatePrice(s.token, itemId, price);
                    co_return true;
                };
                co_await AccountSessions::instance().withSession<bool>(m_clientId, update,
                                                                       AccountSessions::Effect::Repeatable);
                if (!self)
                    co_return false;
                // Updating the item keeps a later save from sending the same price again.
                QVariantMap priced = m_item.value(QStringLiteral("price")).toMap();
                priced.insert(QStringLiteral("value"), price);
                m_item.insert(QStringLiteral("price"), priced);
                done << QStringLiteral("Цена обновлена");
                DraftStore::instance().notifyPriceChanged(m_clientId, itemId, price);
            }
            if (!onlyPriceChanged()) {
                m_draftId = DraftStore::instance().save(m_clientId, draftRecord());
                done << QStringLiteral("Черновик сохранён");
            }
        } else {
            // Saved again, the same draft is replaced, never doubled.
            m_draftId = DraftStore::instance().save(m_clientId, draftRecord());
            done << QStringLiteral("Черновик сохранён");
        }
        // Reset after each save, so the next save compares against what was just stored.
        m_loaded = fieldsNow();
        const QString notice = DraftStore::instance().takeNotice();
        if (!notice.isEmpty())
            done << notice;
        // A listing save that changed nothing reports "Изменений нет" without a message bar, but
        // saved is still emitted.
        m_lastMessage = done.isEmpty() ? QStringLiteral("Изменений нет") : done.join(QStringLiteral(". "));
        console::line(m_lastMessage);
        setSaving(false);
        if (!done.isEmpty())
            MessageBar::instance().show(m_lastMessage, messageColors::kSuccess);
        Q_EMIT saved(m_lastMessage);
        co_return true;
    } catch (...) {
        // Read inside the catch while the exception is current; if the screen is gone it is
        // dropped.
        const QString error = currentErrorText();
        if (!self)
            co_return false;
        setError(error);
        setSaving(false);
        co_return false;
    }
}

// Stops at kMaxPhotos and keeps going past a failed copy, collecting errors but showing only the
// first. Each copy is recorded in m_copied for cleanup, and photosChanged is emitted even when
// nothing was added.
void CreateItemScreenState::addPhotos(const QList<QUrl>& files) {
    QStringList failed;
    for (const QUrl& file : files) {
        if (m_photos.size() >= kMaxPhotos) {
            MessageBar::instance().show(QStringLiteral("Можно добавить не более 20 фотографий"));
            break;
        }
        try {
            if (m_clientId.isEmpty())
                m_clientId = AccountRegistry::instance().resolve(QString());
            m_photos << DraftStore::instance().copyPhoto(m_clientId, file.toLocalFile());
            m_copied << m_photos.last();
        } catch (...) {
            failed << currentErrorText();
        }
    }
    if (!failed.isEmpty())
        MessageBar::instance().show(failed.first());
    Q_EMIT photosChanged();
}

// An out-of-range index is ignored; a removed copy stays in m_copied, so the destructor still
// hands it to DraftStore.
void CreateItemScreenState::removePhoto(int index) {
    if (index < 0 || index >= m_photos.size())
        return;
    m_photos.removeAt(index);
    Q_EMIT photosChanged();
}
