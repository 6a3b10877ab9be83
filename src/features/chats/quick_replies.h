#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

// The seller's quick replies: texts written once and put into a chat's input with one
// click or by typing "/" there. One list for the whole program (not per account), kept in
// the preferences store as JSON; managed in the settings screen, exported and imported as
// a JSON file: [{"title": "...", "text": "..."}, ...].
class QuickReplies : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    static constexpr const char* kStoreKey = "quick_replies";
    enum Role { TitleRole = Qt::UserRole + 1, TextRole };

    struct Reply {
        QString title;
        QString text;
        bool operator==(const Reply&) const = default;
    };

    static QuickReplies& instance();
    static QuickReplies* create(QQmlEngine*, QJSEngine*);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(replies().size()); }
    const QList<Reply>& replies() const;

    // A reply needs a text; a blank title is taken from the text's start.
    Q_INVOKABLE bool add(const QString& title, const QString& text);
    Q_INVOKABLE bool update(int index, const QString& title, const QString& text);
    Q_INVOKABLE void remove(int index);
    // One place up (-1) or down (+1).
    Q_INVOKABLE void move(int index, int step);

    // The replies whose title or text contains the query (any case), in their order:
    // [{index, title, text}].
    Q_INVOKABLE QVariantList matching(const QString& query) const;

    QByteArray toJson() const;
    // Replaces the list with the replies of a JSON document; throws Exception with a
    // readable text when it is not such a list. Gives how many were read.
    int fromJson(const QByteArray& json);
    // File forms of the two for the settings screen; failures go to the message bar.
    Q_INVOKABLE bool exportTo(const QUrl& file);
    Q_INVOKABLE bool importFrom(const QUrl& file);

    // Forgets what was read, so the next use reads the store again (tests reopen it).
    void reload();
    // Reads the replies from the local store (when open), moving the settings file's list
    // there once; from then on they are saved there.
    QCoro::Task<> useStore();

Q_SIGNALS:
    void countChanged();

private:
    QuickReplies();
    void ensureRead() const;
    void save();
    static QString titleFor(const QString& title, const QString& text);

    QCoro::Task<> _storeReplies(QList<Reply> replies);

    mutable bool m_read = false;
    bool m_storeBacked = false;
    mutable QList<Reply> m_replies;
};
