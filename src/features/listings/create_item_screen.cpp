#include "create_item_screen.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/listing_rules.h"
#include "draft_store.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"

#include <QColor>
#include <QPointer>
#include <QUrl>

namespace {

QVariantList table(std::initializer_list<std::pair<const char*, const char*>> rows) {
    QVariantList out;
    for (const auto& [id, name] : rows)
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(id)},
                               {QStringLiteral("name"), QString::fromUtf8(name)}});
    return out;
}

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

// The fields of a listing the marketplace cannot change, as the form holds them.
struct ListingFields {
    QString title, description, category, city, condition;
    bool operator==(const ListingFields&) const = default;
};

ListingFields fieldsOf(const QVariantMap& item) {
    const auto idText = [](const QVariant& v) { return v.isValid() ? rules::plainNumber(v) : QString(); };
    return {item.value(QStringLiteral("title")).toString(),
            item.value(QStringLiteral("description")).toString(),
            idText(item.value(QStringLiteral("category")).toMap().value(QStringLiteral("id"))),
            idText(item.value(QStringLiteral("location")).toMap().value(QStringLiteral("id"))),
            item.value(QStringLiteral("condition"), QStringLiteral("new")).toString()};
}

} // namespace

CreateItemScreenState::CreateItemScreenState(QObject* parent) : QObject(parent) {}

QVariantList CreateItemScreenState::categories() {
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

QVariantList CreateItemScreenState::cities() {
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

QVariantList CreateItemScreenState::conditions() {
    return table({{"new", "Новое"}, {"used", "Б/у"}, {"broken", "Не на ходу"}});
}

void CreateItemScreenState::start(const QVariantMap& args) {
    m_item = args.value(QStringLiteral("item")).toMap();
    m_clientId = args.value(QStringLiteral("account")).toString();
    if (isEditing())
        _loadExistingItem();
    Q_EMIT itemChanged();
    Q_EMIT formChanged();
    if (m_clientId.isEmpty())
        resolveAccount();
}

QCoro::Task<> CreateItemScreenState::resolveAccount() {
    QPointer<CreateItemScreenState> self(this);
    co_await AccountRegistry::instance().ensureLoaded();
    if (!self || !m_clientId.isEmpty())
        co_return;
    m_clientId = AccountRegistry::instance().resolve(QString());
    m_noAccount = m_clientId.isEmpty();
    Q_EMIT accountChanged();
}

void CreateItemScreenState::_loadExistingItem() {
    m_title = m_item.value(QStringLiteral("title")).toString();
    m_description = m_item.value(QStringLiteral("description")).toString();
    const QVariant price = m_item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value"));
    m_price = price.isValid() ? rules::plainNumber(price) : QString();
    const QVariant category = m_item.value(QStringLiteral("category")).toMap().value(QStringLiteral("id"));
    m_category = category.isValid() ? rules::plainNumber(category) : QString();
    const QVariant city = m_item.value(QStringLiteral("location")).toMap().value(QStringLiteral("id"));
    m_city = city.isValid() ? rules::plainNumber(city) : QString();
    m_condition = m_item.value(QStringLiteral("condition"), QStringLiteral("new")).toString();
    // A draft keeps its photos; a listing's pictures stay on the marketplace.
    if (m_item.value(QStringLiteral("draft")).toBool()) {
        for (const QVariant& image : m_item.value(QStringLiteral("images")).toList())
            m_photos << image.toMap().value(QStringLiteral("url")).toString();
        Q_EMIT photosChanged();
    }
}

QVariantMap CreateItemScreenState::validate() const {
    QVariantMap errors;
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
    if (m_price.trimmed().isEmpty()) {
        errors.insert(QStringLiteral("price"), QStringLiteral("Введите цену"));
    } else {
        const std::optional<qint64> price = wholePrice(m_price);
        if (!price || *price < 1)
            errors.insert(QStringLiteral("price"), QStringLiteral("Введите корректную цену"));
    }
    if (m_category.isEmpty())
        errors.insert(QStringLiteral("category"), QStringLiteral("Выберите категорию"));
    if (m_city.isEmpty())
        errors.insert(QStringLiteral("city"), QStringLiteral("Выберите город"));
    return errors;
}

void CreateItemScreenState::setSaving(bool value) {
    if (value == m_saving)
        return;
    m_saving = value;
    Q_EMIT savingChanged();
}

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

QVariantMap CreateItemScreenState::draftRecord() const {
    QVariantMap draft;
    if (m_item.value(QStringLiteral("draft")).toBool())
        draft = m_item;
    else if (isEditing())
        draft.insert(QStringLiteral("id"), m_item.value(QStringLiteral("id")));
    draft.insert(QStringLiteral("title"), m_title);
    draft.insert(QStringLiteral("description"), m_description);
    draft.insert(QStringLiteral("price"), QVariantMap{{QStringLiteral("value"), *wholePrice(m_price)}});
    draft.insert(QStringLiteral("category"),
                 QVariantMap{{QStringLiteral("id"), m_category},
                             {QStringLiteral("name"), nameIn(categories(), m_category)}});
    draft.insert(QStringLiteral("location"), QVariantMap{{QStringLiteral("id"), m_city},
                                                         {QStringLiteral("name"), nameIn(cities(), m_city)}});
    draft.insert(QStringLiteral("condition"), m_condition);
    draft.insert(QStringLiteral("conditionName"), nameIn(conditions(), m_condition));
    QVariantList images;
    for (const QString& photo : m_photos)
        images.append(QVariantMap{{QStringLiteral("url"), photo}});
    draft.insert(QStringLiteral("images"), images);
    draft.insert(QStringLiteral("status"), QStringLiteral("draft"));
    return draft;
}

QCoro::Task<bool> CreateItemScreenState::_saveItem() {
    m_errors = validate();
    Q_EMIT errorsChanged();
    if (!m_errors.isEmpty() || m_saving)
        co_return false;
    QPointer<CreateItemScreenState> self(this);
    setSaving(true);
    setError(std::nullopt);
    try {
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
                co_await AccountSessions::instance().withSession<bool>(m_clientId, update);
                if (!self)
                    co_return false;
                done << QStringLiteral("Цена обновлена");
                DraftStore::instance().notifyPriceChanged(m_clientId, itemId, price);
            }
            const ListingFields fieldsNow{m_title, m_description, m_category, m_city, m_condition};
            if (!m_photos.isEmpty() || fieldsNow != fieldsOf(m_item)) {
                DraftStore::instance().save(m_clientId, draftRecord());
                done << QStringLiteral("Черновик сохранён");
            }
        } else {
            DraftStore::instance().save(m_clientId, draftRecord());
            done << QStringLiteral("Черновик сохранён");
        }
        m_lastMessage = done.isEmpty() ? QStringLiteral("Изменений нет") : done.join(QStringLiteral(". "));
        console::line(m_lastMessage);
        setSaving(false);
        if (!done.isEmpty())
            MessageBar::instance().show(m_lastMessage, QColor("#4CAF50"));
        Q_EMIT saved(m_lastMessage);
        co_return true;
    } catch (...) {
        const QString error = currentErrorText();
        if (!self)
            co_return false;
        setError(error);
        setSaving(false);
        co_return false;
    }
}

void CreateItemScreenState::addPhotos(const QList<QUrl>& files) {
    QStringList failed;
    for (const QUrl& file : files) {
        if (m_photos.size() >= kMaxPhotos) {
            MessageBar::instance().show(QStringLiteral("Можно добавить не более 20 фотографий"));
            break;
        }
        try {
            m_photos << DraftStore::instance().copyPhoto(
                m_clientId.isEmpty() ? AccountRegistry::instance().resolve(QString()) : m_clientId,
                file.toLocalFile());
        } catch (...) {
            failed << currentErrorText();
        }
    }
    if (!failed.isEmpty())
        MessageBar::instance().show(failed.first());
    Q_EMIT photosChanged();
}

void CreateItemScreenState::removePhoto(int index) {
    if (index < 0 || index >= m_photos.size())
        return;
    m_photos.removeAt(index);
    Q_EMIT photosChanged();
}
