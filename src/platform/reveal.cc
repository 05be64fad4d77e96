/*
 * Shows a path in the desktop's file manager, in up to two steps. The path must exist; its URI
 * first goes to the file manager over the session bus, and if that fails the parent folder is
 * opened with the default handler. When both fail, the caller gets the second error. The calls are
 * synchronous, so the calling thread waits for the answer.
 */
#include "platform/reveal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include "base/os_error.h"
#include "platform/own_environment.h"

namespace velorin {
namespace {

// How long the file manager may take to answer.
constexpr int kShowItemsTimeoutMs = 5000;

// Frees the error, so the caller must not use it afterwards.
std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The file manager's ShowItems call; the error text on failure.
Status<std::string> show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return Err{take_error(error)};
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The call takes over the floating argument variant, and building that used up `uris`, so
  // neither is freed here.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) return Err{take_error(error)};
  g_variant_unref(reply);
  return {};
}

}  // namespace

Status<std::string> reveal_in_file_browser(std::string_view path) {
  const std::string p(path);
  struct stat st {};
  // lstat doesn't follow links, so a link whose target is gone can still be shown.
  if (::lstat(p.c_str(), &st) != 0) return Err{OsError::last().message()};

  GFile* file = g_file_new_for_path(p.c_str());
  char* uri = g_file_get_uri(file);
  const std::string item_uri = uri != nullptr ? uri : "";
  g_free(uri);
  auto shown = show_items(item_uri);
  if (shown) {
    g_object_unref(file);
    return {};
  }

  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  // The root folder has no parent to open, so the bus call's error is the answer.
  if (parent == nullptr) return shown;
  char* parent_uri = g_file_get_uri(parent);
  g_object_unref(parent);
  GError* error = nullptr;
  // The file manager is started with the user's environment, as every
  // child of the program is.
  GAppLaunchContext* context = g_app_launch_context_new();
  // A variable without a user value is removed, or the file manager would inherit this process's
  // own value.
  for (const std::string& name : own_environment_variables()) {
    if (auto user_value = user_environment_value(name)) {
      g_app_launch_context_setenv(context, name.c_str(), user_value->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
  const gboolean launched = g_app_info_launch_default_for_uri(parent_uri, context, &error);
  g_object_unref(context);
  g_free(parent_uri);
  if (!launched) return Err{take_error(error)};
  return {};
}

}  // namespace velorin
