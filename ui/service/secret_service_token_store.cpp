/*
 * Stores secrets through libsecret's blocking calls, each item found by the schema and its "key"
 * attribute. The availability check first asks the bus daemon whether the service runs or could be
 * started, then tries a lookup. Failures end as false or an empty optional, and their GError is
 * cleared before returning.
 */
#include "secret_service_token_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string_view>

namespace kavrel {
namespace {

// A static object, so the pointer stays valid for the life of the process. The row with a null
// name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "app.kavrel.Kavrel",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

constexpr int kBusTimeoutMs = 1000;
constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

// Asks the bus daemon a question about names; false on any failure.
bool busKnowsSecretService(GDBusConnection* bus) {
    GError* error = nullptr;
    // The question goes to the bus daemon itself, so it does not start the service.
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
    if (owner == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean hasOwner = FALSE;
    g_variant_get(owner, "(b)", &hasOwner);
    g_variant_unref(owner);
    if (hasOwner)
        return true;

    // A service that is installed but not running has no owner and shows up only in this list.
    GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
        kBusTimeoutMs, nullptr, &error);
    if (names == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool activatable = false;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    // "&s" borrows the string from the variant, so name is not freed and names must outlive the
    // loop.
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (std::string_view(name) == kSecretsBusName)
            activatable = true;
    }
    // Unpacking "as" allocated the iterator, so it has to be freed separately from the variant.
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return activatable;
}

} // namespace

bool SecretServiceTokenStore::available() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Asked before the lookup, so a session without the service is turned down after two questions
    // of at most kBusTimeoutMs each.
    bool known = busKnowsSecretService(bus);
    g_object_unref(bus);
    if (!known)
        return false;

    // The service must also answer a real lookup (this starts an activatable one).
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", "kavrel.probe", nullptr);
    secret_password_free(value);
    // The error decides, not the value: a null value without an error only means that no such item
    // exists, and the service did answer.
    if (error != nullptr) {
        g_clear_error(&error);
        return false;
    }
    return true;
}

std::optional<std::string> SecretServiceTokenStore::read(const std::string& key) {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error != nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // A missing item and a failed lookup look the same to the caller.
    if (value == nullptr)
        return std::nullopt;
    std::string result(value);
    secret_password_free(value);
    return result;
}

bool SecretServiceTokenStore::write(const std::string& key, const std::string& value) {
    GError* error = nullptr;
    std::string label = "Kavrel: " + key;
    // An item with the same key is replaced, not added a second time.
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
        nullptr, &error, "key", key.c_str(), nullptr);
    if (error != nullptr)
        g_clear_error(&error);
    return stored != FALSE;
}

bool SecretServiceTokenStore::remove(const std::string& key) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.c_str(), nullptr);
    // The error is tested instead of the return value, which is also false when nothing matched;
    // removing an absent key therefore succeeds.
    if (error != nullptr) {
        g_clear_error(&error);
        return false;
    }
    return true;
}

} // namespace kavrel
