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
// them) or a draft.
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
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(QVariantList cities READ cities CONSTANT)
    Q_PROPERTY(QVariantList conditions READ conditions CONSTANT)
    // No stored account to keep a draft under: the form gives way to the empty state.
    Q_PROPERTY(bool noAccount READ noAccount NOTIFY accountChanged)
public:
    static constexpr int kMaxPhotos = 20;

    explicit CreateItemScreenState(QObject* parent = nullptr);

    bool isEditing() const { return !m_item.isEmpty(); }
    QStringList photos() const { return m_photos; }
    QVariantMap errors() const { return m_errors; }
    bool saving() const { return m_saving; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    bool noAccount() const { return m_noAccount; }
    static QVariantList categories();
    static QVariantList cities();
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
    // A save went through; the text says what happened ("Цена обновлена", ...).
    void saved(const QString& message);

private:
    void setSaving(bool value);
    void setError(std::optional<QString> error);
    QVariantMap draftRecord() const;
    // Settles the account a new listing goes to: the one asked for, else the current one.
    QCoro::Task<> resolveAccount();

    QVariantMap m_item;
    QString m_clientId;
    QString m_title, m_description, m_price, m_category, m_city, m_condition = QStringLiteral("new");
    QStringList m_photos;
    QVariantMap m_errors;
    bool m_saving = false;
    bool m_noAccount = false;
    std::optional<QString> m_error;
    QString m_lastMessage;
};
