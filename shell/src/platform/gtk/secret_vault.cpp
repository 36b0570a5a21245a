// SPDX-License-Identifier: MIT
#include "platform/gtk/secret_vault.hpp"

#include "platform/gtk/g_ptr.hpp"
#include "platform/text/utf16.hpp"

#include <libsecret/secret.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quorvale::platform::gtk {

namespace {

// Where the record of an account lives: its schema and its target name,
// the account's name, a full stop and the service.
struct Record {
    std::string schema_name;
    std::string target;
};

Record record_of(VaultAccount account)
{
    std::string const service(account.service);
    return { .schema_name = service + ".Credential", .target = std::string(account.name) + "." + service };
}

// Filled for each call: its name follows the service. It points into
// `record`, which must outlive it.
SecretSchema credential_schema(Record const& record)
{
    return SecretSchema {
        record.schema_name.c_str(),
        SECRET_SCHEMA_NONE,
        {
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "user_name", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "alias", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "comment", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "persist", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
}

// Owns one reference of a secret value; libsecret wipes the secret's
// memory when the last one goes.
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// What a rewrite keeps of the record it replaces.
struct Names {
    std::string user_name;
    std::string alias;
    std::string comment;
};

// The UTF-16 form of a secret on its way to the service, wiped when it goes
// (libsecret wipes its own copy).
struct Utf16Secret {
    std::vector<std::uint8_t> bytes;
    Utf16Secret() = default;
    Utf16Secret(Utf16Secret const&) = delete;
    Utf16Secret& operator=(Utf16Secret const&) = delete;
    ~Utf16Secret()
    {
        bytes.resize(bytes.capacity());
        if (!bytes.empty())
            explicit_bzero(bytes.data(), bytes.size());
    }
};

class Attributes {
public:
    Attributes()
        : m_table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
    }
    Attributes(Attributes const&) = delete;
    Attributes& operator=(Attributes const&) = delete;
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes& set(char const* name, std::string const& value)
    {
        g_hash_table_replace(m_table, g_strdup(name), g_strdup(value.c_str()));
        return *this;
    }
    GHashTable* get() const { return m_table; }

private:
    GHashTable* m_table;
};

char const* lookup(GHashTable* attributes, char const* name)
{
    return static_cast<char const*>(g_hash_table_lookup(attributes, name));
}

Error other(GErrorPtr const& error, char const* what)
{
    return Error { ErrorKind::Other, std::string(what) + ": " + error.message() };
}

// A connection of its own to the Secret Service for one operation. The
// shared one that libsecret keeps holds on to its session with the daemon
// it met first: once that daemon has been restarted (a crash, a new login
// session), every later read and write of the process would fail until the
// program itself was restarted. A fresh one reaches whatever daemon owns
// the name now, and never falls back to a file of its own.
using Service = GObjectPtr<SecretService>;

Result<Service> connect()
{
    GErrorPtr error;
    auto* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service)
        return std::unexpected(other(error, "reaching the credential store failed"));
    return Service::adopt(service);
}

// Every stored item of a record, newest first, with their secrets loaded.
struct Items {
    GList* list { nullptr };
    Items() = default;
    Items(Items const&) = delete;
    Items& operator=(Items const&) = delete;
    ~Items() { g_list_free_full(list, g_object_unref); }
};

Result<> search(Service const& service, Record const& record, Items& items)
{
    auto const schema = credential_schema(record);
    Attributes query;
    query.set("target", record.target);
    GErrorPtr error;
    auto const flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    items.list = secret_service_search_sync(service.get(), &schema, query.get(), flags, nullptr, error.out());
    if (error)
        return std::unexpected(other(error, "searching the credential store failed"));
    items.list = g_list_sort(items.list, [](gconstpointer a, gconstpointer b) -> gint {
        auto const ma = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(a)));
        auto const mb = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(b)));
        return ma < mb ? 1 : (ma > mb ? -1 : 0);
    });
    return {};
}

// The secret of the newest item of a record, still in its stored form.
Result<SecretValuePtr> newest_secret(Service const& service, Record const& record, Items& items)
{
    if (auto searched = search(service, record, items); !searched)
        return std::unexpected(searched.error());
    if (!items.list)
        return fail(ErrorKind::NotFound, "no credential is stored for " + record.target);
    GErrorPtr error;
    SecretValuePtr secret(secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items.list->data), nullptr, error.out()));
    if (!secret)
        return std::unexpected(error ? other(error, "reading the credential failed") : Error { ErrorKind::Other, "the credential store gave no secret" });
    return secret;
}

// The names of the record that a write replaces, when there is one whose
// secret can be read; a write that finds none starts afresh.
std::optional<Names> stored_names(Service const& service, Record const& record)
{
    Items items;
    if (!newest_secret(service, record, items))
        return std::nullopt;
    auto* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(items.list->data));
    auto text = [&](char const* name) {
        auto const* value = lookup(attributes, name);
        return std::string(value ? value : "");
    };
    Names names { .user_name = text("user_name"), .alias = text("alias"), .comment = text("comment") };
    g_hash_table_unref(attributes);
    return names;
}

bool same_attributes(GHashTable* stored, Attributes const& wanted)
{
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init(&iter, wanted.get());
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        auto const* have = lookup(stored, static_cast<char const*>(key));
        if (!have || std::strcmp(have, static_cast<char const*>(value)) != 0)
            return false;
    }
    return true;
}

}

Result<> SecretVault::read(VaultAccount account, std::string& secret)
{
    auto const record = record_of(account);
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    Items items;
    auto stored = newest_secret(*service, record, items);
    if (!stored)
        return std::unexpected(stored.error());
    gsize length = 0;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(secret_value_get(stored->get(), &length));
    // Decoded straight into the caller's buffer, so that no other copy of
    // the text is made.
    if (auto decoded = text::append_utf8_from_utf16le(std::span(bytes, length), secret); !decoded)
        return fail(ErrorKind::Invalid, "the credential of " + record.target + " is no UTF-16 text: " + decoded.error().message);
    return {};
}

Result<> SecretVault::write(VaultAccount account, std::string_view secret)
{
    auto const record = record_of(account);
    Utf16Secret blob;
    if (auto encoded = text::append_utf16le(secret, blob.bytes); !encoded)
        return fail(ErrorKind::Invalid, "the secret for " + record.target + " is " + encoded.error().message);
    if (blob.bytes.size() / 2 > MAX_SECRET_UTF16_UNITS)
        return fail(ErrorKind::TooLong, "the secret for " + record.target + " does not fit its credential");

    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    auto const names = stored_names(*service, record).value_or(Names { .user_name = std::string(account.name) });
    Attributes attributes;
    attributes.set("target", record.target)
        .set("user_name", names.user_name)
        .set("alias", names.alias)
        .set("comment", names.comment)
        .set("persist", "enterprise");

    auto const schema = credential_schema(record);
    SecretValuePtr const value(secret_value_new(reinterpret_cast<gchar const*>(blob.bytes.data()), static_cast<gssize>(blob.bytes.size()), "application/octet-stream"));
    auto const label = names.alias.empty() ? record.target : names.alias;
    GErrorPtr error;
    if (!secret_service_store_sync(service->get(), &schema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, error.out()))
        return std::unexpected(other(error, "storing the credential failed"));

    // The store replaced an item with exactly these attributes; an older
    // item of the same target with other attributes (another user name, or
    // the other collection) must go, so one target names one credential.
    // It goes only after the new one is stored, so a failure in between
    // never leaves the target without its credential.
    Items items;
    if (auto searched = search(*service, record, items); !searched)
        return {};
    for (auto* node = items.list; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        auto* found = secret_item_get_attributes(item);
        bool const keep = same_attributes(found, attributes);
        g_hash_table_unref(found);
        if (!keep) {
            GErrorPtr ignored;
            secret_item_delete_sync(item, nullptr, ignored.out());
        }
    }
    return {};
}

Result<> SecretVault::remove(VaultAccount account)
{
    auto const record = record_of(account);
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    auto const schema = credential_schema(record);
    Attributes query;
    query.set("target", record.target);
    GErrorPtr error;
    auto const removed = secret_service_clear_sync(service->get(), &schema, query.get(), nullptr, error.out());
    if (error)
        return std::unexpected(other(error, "removing the credential failed"));
    if (!removed)
        return fail(ErrorKind::NotFound, "no credential is stored for " + record.target);
    return {};
}

}
