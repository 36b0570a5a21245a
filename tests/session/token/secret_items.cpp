// SPDX-License-Identifier: MIT
#include "secret_items.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <string_view>

namespace quorvale::test {

namespace {

// Reads, stores and clears items of the Secret Service by way of libsecret and the secret-tool
// program, and reports trouble as a test failure instead of throwing. service() opens the
// connection and target_query() builds the search attributes that both reading and clearing use.
// Each caller gives back the references it got from them; when service() returns null the failure
// is already reported, so callers just stop.
SecretService* service()
{
    GError* error = nullptr;
    auto* found = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!found) {
        ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "");
        g_clear_error(&error);
    }
    return found;
}

GHashTable* target_query(std::string const& target)
{
    auto* query = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_replace(query, g_strdup("target"), g_strdup(target.c_str()));
    return query;
}

}

std::vector<StoredItem> secret_items(std::string const& target)
{
    std::vector<StoredItem> items;
    auto* secrets = service();
    if (!secrets)
        return items;
    GError* error = nullptr;
    std::string default_path;
    if (auto* collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)) {
        default_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
    }
    // A missing default collection leaves default_path empty and is no test failure. The error
    // must be cleared all the same, because the search below needs a null GError pointer to start
    // from.
    g_clear_error(&error);
    auto* query = target_query(target);
    // Without SECRET_SEARCH_ALL the search stops at one match, and without
    // SECRET_SEARCH_LOAD_SECRETS the items may come back with no secret to read.
    auto const flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* found = secret_service_search_sync(secrets, nullptr, query, flags, nullptr, &error);
    g_hash_table_unref(query);
    if (error) {
        ADD_FAILURE() << "searching the Secret Service failed: " << error->message;
        g_clear_error(&error);
    }
    for (auto* node = found; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        StoredItem read;
        gchar* label = secret_item_get_label(item);
        read.label = label ? label : "";
        g_free(label);
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter iter;
        gpointer name, value;
        g_hash_table_iter_init(&iter, attributes);
        while (g_hash_table_iter_next(&iter, &name, &value))
            read.attributes[static_cast<char const*>(name)] = static_cast<char const*>(value);
        g_hash_table_unref(attributes);
        if (auto* secret = secret_item_get_secret(item)) {
            gsize length = 0;
            auto const* bytes = reinterpret_cast<std::uint8_t const*>(secret_value_get(secret, &length));
            // Copied by length, not as a C string, because UTF-16 text holds zero bytes: the digit
            // 0 is stored as 30 00.
            read.secret.assign(bytes, bytes + length);
            secret_value_unref(secret);
        } else {
            ADD_FAILURE() << "the item of " << target << " gave no secret";
        }
        std::string_view const path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        // The slash keeps a collection whose name merely begins alike from matching: /c/login2/1
        // starts with /c/login but not with /c/login/.
        read.in_default_collection = !default_path.empty() && path.starts_with(default_path + "/");
        items.push_back(std::move(read));
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(secrets);
    return items;
}

int store_with_secret_tool(std::string const& label, std::map<std::string, std::string> const& attributes, std::vector<std::uint8_t> const& secret)
{
    std::string const label_option = "--label=" + label;
    // Holds bare pointers into label_option and attributes, which both outlive the start of the
    // process. Names and values alternate after the label, and a null ends the list.
    std::vector<char const*> argv { "secret-tool", "store", label_option.c_str() };
    for (auto const& [name, value] : attributes) {
        argv.push_back(name.c_str());
        argv.push_back(value.c_str());
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    auto* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDIN_PIPE, &error);
    if (!process) {
        ADD_FAILURE() << "cannot start secret-tool: " << error->message;
        g_clear_error(&error);
        return -1;
    }
    // The secret goes in on standard input, as it is, without a line end.
    auto* input = g_bytes_new(secret.data(), secret.size());
    // Writes the secret, closes the pipe and waits for secret-tool to end, so its exit status can
    // be read below.
    bool const talked = g_subprocess_communicate(process, input, nullptr, nullptr, nullptr, &error);
    g_bytes_unref(input);
    if (!talked) {
        ADD_FAILURE() << "secret-tool failed: " << error->message;
        g_clear_error(&error);
    }
    int const status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    g_object_unref(process);
    return status;
}

void clear_secret_items(std::string const& target)
{
    auto* secrets = service();
    if (!secrets)
        return;
    auto* query = target_query(target);
    GError* error = nullptr;
    // Finding nothing to remove sets no error, so clearing an empty store passes.
    secret_service_clear_sync(secrets, nullptr, query, nullptr, &error);
    g_hash_table_unref(query);
    if (error) {
        ADD_FAILURE() << "clearing " << target << " failed: " << error->message;
        g_clear_error(&error);
    }
    g_object_unref(secrets);
}

// Shift and mask fix the byte order whatever the host's: U+20AC gives AC 20. A character outside
// the basic plane is two units and so four bytes.
std::vector<std::uint8_t> utf16le_of(std::u16string const& text)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t const unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}
