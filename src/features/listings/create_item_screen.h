#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The listing form: creates a local draft, or edits a listing (a changed price goes to the
// marketplace; the other fields are kept as a draft, since the marketplace cannot change
// them) or a draft. A marketplace listing shows what the marketplace tells of it (the list's
// record and the listing's own info) and says which fields it does not give; a change of the
// price alone asks for nothing else and leaves no draft.
class CreateItemScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY itemChanged)
    Q_PROPERTY(QString titleText MEMBER m_title NOTIFY formChanged)
    Q_PROPERTY(QString descriptionText MEMBER m_description NOTIFY formChanged)
    Q_PROPERTY(QString priceText MEMBER m_price NOTIFY formChanged)
    Q_PROPERTY(QString category MEMBER m_category NOTIFY formChanged)
    Q_PROPERTY(QString city MEMBER m_city NOTIFY formChanged)
    Q_PROPERTY(QString condition MEMBER m_condition NOTIFY formChanged)
    Q_PROPERTY(QStringList photos READ photos NOTIFY photosChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY itemChanged)
    Q_PROPERTY(QVariantList cities READ cities NOTIFY itemChanged)
    Q_PROPERTY(QVariantList conditions READ conditions CONSTANT)
    // Editing a listing on the marketplace (not a draft).
    Q_PROPERTY(bool isListing READ isListing NOTIFY itemChanged)
    // What the marketplace gives for the listing: {label, value}, in order.
    Q_PROPERTY(QVariantList marketplaceFacts READ marketplaceFacts NOTIFY marketplaceChanged)
    // Which fields the marketplace does not give ("" when it gives them all).
    Q_PROPERTY(QString missingText READ missingText NOTIFY itemChanged)
    // No stored account to keep a draft under: the form gives way to the empty state.
    Q_PROPERTY(bool noAccount READ noAccount NOTIFY accountChanged)
public:
    static constexpr int kMaxPhotos = 20;

    explicit CreateItemScreenState(QObject* parent = nullptr);
    ~CreateItemScreenState() override;

    bool isEditing() const { return !m_item.isEmpty(); }
    bool isListing() const { return isEditing() && !m_item.value(QStringLiteral("draft")).toBool(); }
    QVariantList marketplaceFacts() const { return m_facts; }
    QString missingText() const;
    QStringList photos() const { return m_photos; }
    QVariantMap errors() const { return m_errors; }
    bool saving() const { return m_saving; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    bool noAccount() const { return m_noAccount; }
    // The tables of the drop-downs; a listing's own category and address come first when the
    // tables do not name them (the marketplace's ids are not these).
    QVariantList categories() const;
    QVariantList cities() const;
    static QVariantList categoryTable();
    static QVariantList cityTable();
    static QVariantList conditions();

    // Takes "item" (edit mode) and "account".
    Q_INVOKABLE void start(const QVariantMap& args);
    void _loadExistingItem();
    // Field name -> message of its first failing test; empty when all pass.
    QVariantMap validate() const;
    Q_INVOKABLE void save();
    QCoro::Task<bool> _saveItem();
    // Copies pictures from disk (file addresses) into the drafts folder, up to 20 in all.
    Q_INVOKABLE void addPhotos(const QList<QUrl>& files);
    Q_INVOKABLE void removePhoto(int index);
    Q_INVOKABLE void clearError();

    void setClientId(const QString& clientId) { m_clientId = clientId; }
    QString lastMessage() const { return m_lastMessage; }

Q_SIGNALS:
    void itemChanged();
    void formChanged();
    void photosChanged();
    void errorsChanged();
    void savingChanged();
    void errorChanged();
    void accountChanged();
    void marketplaceChanged();
    // A save went through; the text says what happened ("Цена обновлена", ...).
    void saved(const QString& message);

private:
    // The fields the marketplace cannot change, as the form holds them.
    struct Fields {
        QString title, description, category, city, condition;
        QStringList photos;
        bool operator==(const Fields&) const = default;
    };
    Fields fieldsNow() const { return {m_title, m_description, m_category, m_city, m_condition, m_photos}; }
    // Editing a listing where only the price differs from what was loaded.
    bool onlyPriceChanged() const { return isListing() && fieldsNow() == m_loaded; }
    void setSaving(bool value);
    void setError(std::optional<QString> error);
    QVariantMap draftRecord() const;
    void showMarketplaceFacts(const QVariantMap& info, const QString& infoError);
    QCoro::Task<> loadMarketplaceInfo();
    // Settles the account a new listing goes to: the one asked for, else the current one.
    QCoro::Task<> resolveAccount();

    QVariantMap m_item;
    Fields m_loaded;       // the form as loaded (or last saved)
    QString m_ownCategory; // the listing's category name when the table does not hold it
    QString m_ownCity;     // likewise its address
    QString m_autoloadId;  // the listing's id in the seller's autoload file, when it has one
    QString m_draftId;     // the draft this form saved to (a new listing's, once saved)
    QVariantList m_facts;
    QStringList m_copied; // photo copies made by this form (dropped unless a draft keeps them)
    QString m_clientId;
    QString m_title, m_description, m_price, m_category, m_city, m_condition = QStringLiteral("new");
    QStringList m_photos;
    QVariantMap m_errors;
    bool m_saving = false;
    bool m_noAccount = false;
    std::optional<QString> m_error;
    QString m_lastMessage;
};
