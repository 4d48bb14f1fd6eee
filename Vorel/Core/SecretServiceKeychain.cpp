/*
 * Stores, reads and deletes text secrets in the desktop keyring through libsecret's blocking
 * calls. A public method connects to the service, searches by service and account, and works on
 * the items found; between calls the object keeps only its service name and cancellable. Owning
 * pointers take over the GLib results, so early returns release them. Errors are folded into a
 * failed status, false or nothing, and their text is dropped. Order counts in two places: save and
 * remove look for locked items before they change anything, and readUnlocking unlocks before it
 * hands over to read.
 */
#include "Core/SecretServiceKeychain.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <libsecret/secret.h>

#include <memory>

namespace vorel {

namespace {

// The deleters need no null check, because unique_ptr does not call its deleter for a null
// pointer.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// Frees the list cells and drops the reference the list holds on each item. Item pointers taken
// from a node are therefore borrowed and must not outlive the list.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The schema only names the attributes; it does not restrict lookups to items
// this schema created, so items written by other tools are found too.
const SecretSchema* itemSchema()
{
    // Static, because the function hands out a pointer to it. The null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "com.kestrix.vorel.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

const char* accessibilityText(KeychainAccessibility accessibility)
{
    return accessibility == KeychainAccessibility::whenUnlockedThisDeviceOnly ? "whenUnlockedThisDeviceOnly"
                                                                              : "afterFirstUnlock";
}

// Builds the table for both searching and writing. Searches leave the accessibility out, so an
// item is found whatever accessibility it was stored with.
AttributesPtr makeAttributes(const QString& service, const QString& account,
                             std::optional<KeychainAccessibility> accessibility = std::nullopt)
{
    // The table frees its keys and values with g_free, which is why even the literal keys are
    // duplicated on insertion.
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    if (accessibility)
        g_hash_table_insert(table.get(), g_strdup("accessibility"), g_strdup(accessibilityText(*accessibility)));
    return table;
}

// The shared connection to the Secret Service; nothing when there is none.
ServicePtr connectService(GCancellable* cancellable)
{
    GError* raw = nullptr;
    // The call returns a new reference, which the pointer drops at the end of the public method.
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &raw));
    ErrorPtr error(raw);
    if (error) return nullptr;
    return service;
}

// Every item under the service and account, locked ones included; nothing
// when the search itself failed.
std::optional<ItemListPtr> findItems(SecretService* service, const QString& serviceName, const QString& account,
                                     bool loadSecrets, GCancellable* cancellable)
{
    const AttributesPtr attributes = makeAttributes(serviceName, account);
    // Without SECRET_SEARCH_ALL only one match would come back. No unlock flag is given, so the
    // search itself does not prompt. The cast is needed because combining the enumerators yields
    // an integer.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service, itemSchema(), attributes.get(), flags, cancellable, &raw));
    ErrorPtr error(raw);
    // Two kinds of nothing must be kept apart: nullopt means the search failed, while a null list
    // inside the optional means it succeeded and matched no item.
    if (error) return std::nullopt;
    return items;
}

bool anyLocked(GList* items)
{
    for (GList* node = items; node; node = node->next)
        if (secret_item_get_locked(SECRET_ITEM(node->data))) return true;
    return false;
}

ValuePtr makeValue(const QByteArray& bytes)
{
    return ValuePtr(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
}

bool updateItem(SecretItem* item, const QByteArray& bytes, const QString& serviceName, const QString& account,
                KeychainAccessibility accessibility, GCancellable* cancellable)
{
    const ValuePtr value = makeValue(bytes);
    GError* raw = nullptr;
    // The raw error is still null when the second call below reuses it, since this branch returns
    // whenever the first call fails.
    if (!secret_item_set_secret_sync(item, value.get(), cancellable, &raw)) {
        ErrorPtr error(raw);
        return false;
    }
    // Setting attributes replaces the whole set, so service and account are given again; without
    // them later searches would no longer find the item.
    const AttributesPtr attributes = makeAttributes(serviceName, account, accessibility);
    if (!secret_item_set_attributes_sync(item, itemSchema(), attributes.get(), cancellable, &raw)) {
        ErrorPtr error(raw);
        return false;
    }
    return true;
}

bool addItem(SecretService* service, const QByteArray& bytes, const QString& serviceName, const QString& account,
             KeychainAccessibility accessibility, GCancellable* cancellable)
{
    GError* raw = nullptr;
    // The default collection, without unlocking it: a locked one is a failure,
    // never a prompt.
    CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, cancellable, &raw));
    ErrorPtr lookupError(raw);
    if (lookupError || !collection || secret_collection_get_locked(collection.get())) return false;

    const AttributesPtr attributes = makeAttributes(serviceName, account, accessibility);
    const ValuePtr value = makeValue(bytes);
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // the account stays as it is. Account "a" and service "b" give "a (b)".
    const QByteArray label = QStringLiteral("%1 (%2)").arg(account, serviceName).toUtf8();
    raw = nullptr;
    // Creates without replacing a match; save comes here only after its search found no item.
    ItemPtr item(secret_item_create_sync(collection.get(), itemSchema(), attributes.get(), label.constData(),
                                         value.get(), SECRET_ITEM_CREATE_NONE, cancellable, &raw));
    ErrorPtr createError(raw);
    return !createError && item;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString service, GCancellable* cancellable)
    : m_service(std::move(service)), m_cancellable(cancellable)
{
}

KeychainRead SecretServiceKeychain::read(const QString& account) const
{
    const KeychainRead failed{KeychainRead::Status::failed, {}};
    const ServicePtr service = connectService(m_cancellable);
    if (!service) return failed;
    const auto items = findItems(service.get(), m_service, account, true, m_cancellable);
    if (!items) return failed;
    if (!*items) return {KeychainRead::Status::notFound, {}};

    for (GList* node = items->get(); node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        // A locked duplicate is passed over, so another match that is unlocked can still supply
        // the secret.
        if (secret_item_get_locked(item)) continue;
        const ValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        // Stateless makes a multi-byte sequence cut off at the end count as an error instead of
        // being held back for a further call. Bytes that are not UTF-8 thus end as a failure, not
        // as text with replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(data, qsizetype(length)));
        if (decoder.hasError()) return failed;
        return {KeychainRead::Status::found, std::move(text)};
    }
    // Only locked or unreadable items: the secret is there but out of reach.
    return failed;
}

bool SecretServiceKeychain::save(const QString& value, const QString& account,
                                 KeychainAccessibility accessibility) const
{
    // An empty secret is not stored: it deletes the item, and succeeds when there was none.
    if (value.isEmpty()) return remove(account);
    // A lone surrogate has no UTF-8 form and would be replaced in the conversion, so the stored
    // secret would differ from the one given.
    if (!QStringView(value).isValidUtf16()) return false;
    const QByteArray bytes = value.toUtf8();

    const ServicePtr service = connectService(m_cancellable);
    if (!service) return false;
    const auto items = findItems(service.get(), m_service, account, false, m_cancellable);
    if (!items) return false;
    if (!*items) return addItem(service.get(), bytes, m_service, account, accessibility, m_cancellable);
    // Checked over the whole list before the first write, so one locked duplicate refuses the save
    // while all items still have their old value.
    if (anyLocked(items->get())) return false;
    // Every match gets the new value. With two items under one account, read then returns the same
    // secret whichever of them comes first.
    for (GList* node = items->get(); node; node = node->next)
        if (!updateItem(SECRET_ITEM(node->data), bytes, m_service, account, accessibility, m_cancellable)) return false;
    return true;
}

bool SecretServiceKeychain::remove(const QString& account) const
{
    const ServicePtr service = connectService(m_cancellable);
    if (!service) return false;
    const auto items = findItems(service.get(), m_service, account, false, m_cancellable);
    if (!items) return false;
    // An empty list passes this check and the loop below, so removing an absent account returns
    // true.
    if (anyLocked(items->get())) return false;
    bool allGone = true;
    for (GList* node = items->get(); node; node = node->next) {
        GError* raw = nullptr;
        // A failed deletion does not stop the loop; the remaining matches are still tried and the
        // result turns false.
        if (!secret_item_delete_sync(SECRET_ITEM(node->data), m_cancellable, &raw)) allGone = false;
        ErrorPtr error(raw);
    }
    return allGone;
}

std::optional<QDateTime> SecretServiceKeychain::modificationDate(const QString& account) const
{
    const ServicePtr service = connectService(m_cancellable);
    if (!service) return std::nullopt;
    const auto items = findItems(service.get(), m_service, account, false, m_cancellable);
    if (!items || !*items) return std::nullopt;
    // Taken from the first match only. The secret is not loaded for this, and a locked item is not
    // refused. Zero is treated as no date.
    const guint64 seconds = secret_item_get_modified(SECRET_ITEM(items->get()->data));
    if (seconds == 0) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
}

// Unlike modificationDate, this tells an absent item from a failed search: on failure the result
// goes back as it was constructed, with no status assigned.
KeychainPresence SecretServiceKeychain::presence(const QString& account) const
{
    KeychainPresence result;
    const ServicePtr service = connectService(m_cancellable);
    if (!service) return result;
    const auto items = findItems(service.get(), m_service, account, false, m_cancellable);
    if (!items) return result;
    if (!*items) {
        result.status = KeychainPresence::Status::absent;
        return result;
    }
    result.status = KeychainPresence::Status::present;
    const guint64 seconds = secret_item_get_modified(SECRET_ITEM(items->get()->data));
    if (seconds != 0) result.modified = QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
    return result;
}

KeychainRead SecretServiceKeychain::readUnlocking(const QString& account,
                                                  const std::function<void(bool shown)>& promptShown,
                                                  bool* stillLocked) const
{
    if (stillLocked) *stillLocked = false;
    const KeychainRead failed{KeychainRead::Status::failed, {}};
    const ServicePtr service = connectService(m_cancellable);
    if (!service) return failed;
    const auto items = findItems(service.get(), m_service, account, false, m_cancellable);
    if (!items) return failed;
    if (!*items) return {KeychainRead::Status::notFound, {}};
    if (anyLocked(items->get())) {
        GList* locked = nullptr;
        for (GList* node = items->get(); node; node = node->next)
            if (secret_item_get_locked(SECRET_ITEM(node->data))) locked = g_list_prepend(locked, node->data);
        if (promptShown) promptShown(true);
        GError* raw = nullptr;
        GList* unlocked = nullptr;
        // The outcome and error of the call are not used; the second search decides whether the
        // items are open.
        secret_service_unlock_sync(service.get(), locked, m_cancellable, &unlocked, &raw);
        ErrorPtr error(raw);
        g_list_free(locked);
        g_list_free_full(unlocked, g_object_unref);
        if (promptShown) promptShown(false);
        // Asked afresh: the items found before still carry their old state.
        const auto after = findItems(service.get(), m_service, account, false, m_cancellable);
        // An error in this search is a plain failure, with stillLocked left false. It turns true
        // only when the search worked and found an item still locked.
        if (!after) return failed;
        if (!*after) return {KeychainRead::Status::notFound, {}};
        if (anyLocked(after->get())) {
            if (stillLocked) *stillLocked = true;
            return failed;
        }
    }
    // Searches once more, this time loading the secrets, which the searches above left out.
    return read(account);
}

} // namespace vorel
