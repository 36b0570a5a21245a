// SPDX-License-Identifier: MIT
#include "platform/gtk/secret_vault.hpp"

#include "platform/gtk/g_ptr.hpp"

#include <libsecret/secret.h>

#include <cstring>

namespace quorvale::platform::gtk {

namespace {

SecretSchema const* credential_schema()
{
    static SecretSchema const schema = {
        "io.quorvale.chat.Credential",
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
    return &schema;
}

char const* persistence_name(Persistence persist)
{
    switch (persist) {
    case Persistence::Session: return "session";
    case Persistence::LocalMachine: return "local_machine";
    case Persistence::Enterprise: return "enterprise";
    }
    return "local_machine";
}

Persistence persistence_of(char const* name)
{
    if (name && std::strcmp(name, "session") == 0)
        return Persistence::Session;
    if (name && std::strcmp(name, "enterprise") == 0)
        return Persistence::Enterprise;
    return Persistence::LocalMachine;
}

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

VaultError other(GErrorPtr const& error, char const* what)
{
    return VaultError { VaultFailure::Other, std::string(what) + ": " + error.message() };
}

// A connection of its own to the Secret Service for one operation. The
// shared one that libsecret keeps holds on to its session with the daemon
// it met first: once that daemon has been restarted (a crash, a new login
// session), every later read and write of the process would fail until the
// program itself was restarted. A fresh one reaches whatever daemon owns
// the name now, and never falls back to a file of its own.
using Service = GObjectPtr<SecretService>;

VaultResult<Service> connect()
{
    GErrorPtr error;
    auto* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service)
        return std::unexpected(other(error, "reaching the credential store failed"));
    return Service::adopt(service);
}

// Every stored item of `target`, newest first, with their secrets loaded.
struct Items {
    GList* list { nullptr };
    Items() = default;
    Items(Items const&) = delete;
    Items& operator=(Items const&) = delete;
    ~Items() { g_list_free_full(list, g_object_unref); }
};

VaultResult<> search(Service const& service, std::string const& target, Items& items)
{
    Attributes query;
    query.set("target", target);
    GErrorPtr error;
    auto const flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    items.list = secret_service_search_sync(service.get(), credential_schema(), query.get(), flags, nullptr, error.out());
    if (error)
        return std::unexpected(other(error, "searching the credential store failed"));
    items.list = g_list_sort(items.list, [](gconstpointer a, gconstpointer b) -> gint {
        auto const ma = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(a)));
        auto const mb = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(b)));
        return ma < mb ? 1 : (ma > mb ? -1 : 0);
    });
    return {};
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

VaultResult<Credential> SecretVault::read(std::string const& target)
{
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    Items items;
    if (auto searched = search(*service, target, items); !searched)
        return std::unexpected(searched.error());
    if (!items.list)
        return std::unexpected(VaultError { VaultFailure::NotFound, "no credential is stored for " + target });

    auto* item = SECRET_RETRIEVABLE(items.list->data);
    GErrorPtr error;
    auto* secret = secret_retrievable_retrieve_secret_sync(item, nullptr, error.out());
    if (!secret)
        return std::unexpected(error ? other(error, "reading the credential failed") : VaultError { VaultFailure::Other, "the credential store gave no secret" });
    gsize length = 0;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(secret_value_get(secret, &length));
    Credential credential { .target = target, .blob = std::vector<std::uint8_t>(bytes, bytes + length) };
    secret_value_unref(secret); // libsecret wipes the secret memory it frees

    auto* attributes = secret_retrievable_get_attributes(item);
    auto text = [&](char const* name) {
        auto const* value = lookup(attributes, name);
        return std::string(value ? value : "");
    };
    credential.user_name = text("user_name");
    credential.alias = text("alias");
    credential.comment = text("comment");
    credential.persist = persistence_of(lookup(attributes, "persist"));
    g_hash_table_unref(attributes);
    return credential;
}

VaultResult<> SecretVault::write(Credential const& credential)
{
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    Attributes attributes;
    attributes.set("target", credential.target)
        .set("user_name", credential.user_name)
        .set("alias", credential.alias)
        .set("comment", credential.comment)
        .set("persist", persistence_name(credential.persist));

    auto* secret = secret_value_new(reinterpret_cast<gchar const*>(credential.blob.data()), static_cast<gssize>(credential.blob.size()), "application/octet-stream");
    auto const label = credential.alias.empty() ? credential.target : credential.alias;
    auto const* collection = credential.persist == Persistence::Session ? SECRET_COLLECTION_SESSION : SECRET_COLLECTION_DEFAULT;
    GErrorPtr error;
    auto const stored = secret_service_store_sync(service->get(), credential_schema(), attributes.get(), collection, label.c_str(), secret, nullptr, error.out());
    secret_value_unref(secret);
    if (!stored)
        return std::unexpected(other(error, "storing the credential failed"));

    // The store replaced an item with exactly these attributes; an older
    // item of the same target with other attributes (another user name, or
    // the other collection) must go, so one target names one credential.
    // It goes only after the new one is stored, so a failure in between
    // never leaves the target without its credential.
    Items items;
    if (auto searched = search(*service, credential.target, items); !searched)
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

VaultResult<> SecretVault::remove(std::string const& target)
{
    auto service = connect();
    if (!service)
        return std::unexpected(service.error());
    Attributes query;
    query.set("target", target);
    GErrorPtr error;
    auto const removed = secret_service_clear_sync(service->get(), credential_schema(), query.get(), nullptr, error.out());
    if (error)
        return std::unexpected(other(error, "removing the credential failed"));
    if (!removed)
        return std::unexpected(VaultError { VaultFailure::NotFound, "no credential is stored for " + target });
    return {};
}

}
