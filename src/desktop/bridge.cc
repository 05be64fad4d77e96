// The bridge between the page and the core: requests from the page's bridge
// script, their replies, and the events and channel messages the core sends.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/command_handler.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "desktop/page_scheme.h"

namespace velorin {

namespace {

// A string property of a JavaScript object; none when `object` is no object
// or the property is missing or no string.
std::optional<std::string> js_string_property(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return std::nullopt;
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(value);
  return std::string(text);
}

// Answers one request of the page. Safe from any thread: the answer is
// handed to the main loop. Dropped without an answer, it rejects the request.
class BridgeResponder final : public CommandResponder {
 public:
  BridgeResponder(GtkShell* shell, WebKitScriptMessageReply* reply, std::string command)
      : shell_(shell),
        reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
        command_(std::move(command)) {}

  ~BridgeResponder() override {
    if (!answered_.exchange(true)) {
      finish(false, "the command " + command_ + " ended without a reply");
    }
  }

  void reply_ok(std::string json) override {
    if (!answered_.exchange(true)) finish(true, std::move(json));
  }
  void reply_error(std::string message) override {
    if (!answered_.exchange(true)) finish(false, std::move(message));
  }

 private:
  // Called once. The reply goes with the answer, so that its last reference
  // is dropped on the main thread.
  void finish(bool ok, std::string text) {
    shell_->post([shell = shell_, reply = std::move(reply_), ok, text = std::move(text)] {
      shell->finish_reply(reply.get(), ok, text);
    });
  }

  GtkShell* shell_;
  std::shared_ptr<WebKitScriptMessageReply> reply_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace

bool GtkShell::page_is_local() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_page_uri(uri);
}

void GtkShell::finish_reply(WebKitScriptMessageReply* reply, bool ok, const std::string& text) {
  g_autoptr(JSCValue) value =
      jsc_value_new_array(reply_context_.get(), G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING,
                          text.c_str(), G_TYPE_NONE);
  webkit_script_message_reply_return_value(reply, value);
}

void GtkShell::handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The handler exists only in the bridge's world of the top frame; a page
  // of another origin never gets an answer beyond a refusal.
  if (!page_is_local()) {
    finish_reply(reply, false, "requests are accepted only from Velorin's own page");
    return;
  }
  std::string name = js_string_property(message, "cmd").value_or("");
  std::string args = js_string_property(message, "args").value_or("");
  if (name.empty()) {
    finish_reply(reply, false, "the request names no command");
    return;
  }
  if (args.empty()) args = "{}";
  if (!operation_allowed(kMainCapability, name, kWindowLabel, true)) {
    finish_reply(reply, false, name + " is not allowed on window " + kWindowLabel);
    return;
  }
  if (name.find(':') != std::string::npos) {
    run_shell_operation(name, args, reply);
    return;
  }
  auto responder = std::make_shared<BridgeResponder>(this, reply, name);
  std::uint32_t generation = page_generation_.load();
  CommandRequest request{name, args, responder, [generation](std::uint64_t page_channel) {
                           return (static_cast<std::uint64_t>(generation) << 32) |
                                  (page_channel & 0xffffffffu);
                         }};
  bool known = true;
  if (auto thrown = without_exceptions("command " + name + " failed", [&] {
        known = options_.commands && options_.commands(std::move(request));
      })) {
    responder->reply_error(*thrown);
  }
  if (!known) responder->reply_error("command " + name + " not found");
}

void GtkShell::run_shell_operation(const std::string& operation, const std::string& args_json,
                                   WebKitScriptMessageReply* reply) {
  g_autoptr(JSCValue) args = jsc_value_new_from_json(reply_context_.get(), args_json.c_str());
  auto string_arg = [&](const char* key) { return js_string_property(args, key); };
  auto number_arg = [&](const char* key) -> std::optional<double> {
    if (!args || !jsc_value_is_object(args) || !jsc_value_object_has_property(args, key)) {
      return std::nullopt;
    }
    g_autoptr(JSCValue) value = jsc_value_object_get_property(args, key);
    if (!jsc_value_is_number(value)) return std::nullopt;
    return jsc_value_to_double(value);
  };
  auto ok = [&](const std::string& json) { finish_reply(reply, true, json); };
  auto fail = [&](const std::string& text) { finish_reply(reply, false, text); };
  auto missing = [&](const char* key) {
    fail("invalid args `" + std::string(key) + "` for " + operation + ": a value is missing");
  };
  GtkWindow* window = window_ ? GTK_WINDOW(window_) : nullptr;

  if (operation == "event:listen") {
    auto event = string_arg("event");
    if (!event) {
      missing("event");
    } else {
      std::uint64_t id = next_listener_id_++;
      listeners_[*event].insert(id);
      ok(std::to_string(id));
    }
  } else if (operation == "event:unlisten") {
    auto event = string_arg("event");
    auto id = number_arg("id");
    if (!event) {
      missing("event");
    } else if (!id) {
      missing("id");
    } else {
      auto it = listeners_.find(*event);
      if (it != listeners_.end()) {
        it->second.erase(static_cast<std::uint64_t>(*id));
        if (it->second.empty()) listeners_.erase(it);
      }
      ok("null");
    }
  } else if (!window) {
    fail("the main window does not exist");
  } else if (operation == "window:minimize") {
    gtk_window_iconify(window);
    ok("null");
  } else if (operation == "window:toggle_maximize" ||
             operation == "window:internal_toggle_maximize") {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    ok("null");
  } else if (operation == "window:close") {
    gtk_window_close(window);
    ok("null");
  } else if (operation == "window:is_maximized") {
    ok(gtk_window_is_maximized(window) ? "true" : "false");
  } else if (operation == "window:start_dragging") {
    gtk_window_begin_move_drag(window, static_cast<gint>(last_press_.button), last_press_.x_root,
                               last_press_.y_root, last_press_.time);
    ok("null");
  } else if (operation.starts_with("autostart:") && !user_config_folder()) {
    fail("cannot find the config folder for start at login");
  } else if (operation == "autostart:is_enabled") {
    auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
    ok(autostart_enabled(entry) ? "true" : "false");
  } else if (operation == "autostart:enable") {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
    if (ec) {
      fail("cannot find the program's own path: " + ec.message());
    } else if (auto done = enable_autostart(entry, kAppConfiguration.product_name, executable);
               !done) {
      fail(done.error());
    } else {
      ok("null");
    }
  } else if (operation == "autostart:disable") {
    auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
    if (auto done = disable_autostart(entry); !done) {
      fail(done.error());
    } else {
      ok("null");
    }
  } else if (operation == "clipboard:write_text") {
    auto text = string_arg("text");
    if (!text) {
      missing("text");
    } else {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                             static_cast<gint>(text->size()));
      ok("null");
    }
  } else {
    fail(operation + " is not an operation of the shell");
  }
}

// --- Events and channels -----------------------------------------------------

std::optional<std::string> GtkShell::emit(std::string_view event, std::string_view payload_json) {
  queue_delivery({Delivery::Kind::Event, std::string(event), 0, std::string(payload_json)});
  return std::nullopt;
}

std::optional<std::string> GtkShell::send_on_channel(std::uint64_t channel,
                                                     std::string_view payload_json) {
  auto generation = static_cast<std::uint32_t>(channel >> 32);
  if (generation != page_generation_.load()) {
    return "channel " + std::to_string(channel) + " belongs to a page that is gone";
  }
  queue_delivery({Delivery::Kind::Channel, std::to_string(channel & 0xffffffffu), generation,
                  std::string(payload_json)});
  return std::nullopt;
}

void GtkShell::emit_window_event(const char* name, const char* payload_json) {
  if (listeners_.count(name)) emit(name, payload_json);
}

void GtkShell::queue_delivery(Delivery delivery) {
  bool schedule;
  {
    std::lock_guard lock(delivery_mutex_);
    deliveries_.push_back(std::move(delivery));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) post([this] { drain_deliveries(); });
}

void GtkShell::drain_deliveries() {
  std::deque<Delivery> batch;
  {
    std::lock_guard lock(delivery_mutex_);
    batch.swap(deliveries_);
    drain_scheduled_ = false;
  }
  if (!view_) return;
  // Everything waiting goes over in one call, as a flat list of kind, key
  // and payload: a call costs the web process a fixed amount whatever it
  // carries, and a flood of terminal output is many messages at once. The
  // values are bound as the function's arguments v0, v1, ..., never written
  // into its text, which holds only their names.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  std::string body = "__velorinDeliver([";
  std::size_t count = 0;
  auto add = [&](const char* value) {
    const std::string name = "v" + std::to_string(count++);
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value));
    if (count > 1) body += ',';
    body += name;
  };
  for (auto& delivery : batch) {
    if (delivery.kind == Delivery::Kind::Event && !listeners_.count(delivery.key)) continue;
    if (delivery.kind == Delivery::Kind::Channel &&
        delivery.generation != page_generation_.load()) {
      continue;
    }
    if (!g_utf8_validate(delivery.payload.data(), static_cast<gssize>(delivery.payload.size()),
                         nullptr)) {
      g_autofree char* valid =
          g_utf8_make_valid(delivery.payload.data(), static_cast<gssize>(delivery.payload.size()));
      delivery.payload = valid;
    }
    add(delivery.kind == Delivery::Kind::Event ? "event" : "channel");
    add(delivery.key.c_str());
    add(delivery.payload.c_str());
  }
  // Held until the call has taken it: the call only borrows its arguments.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  body += "]);";
  if (count > 0) {
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), arguments, kBridgeWorld, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
        },
        nullptr);
  }
  g_variant_unref(arguments);
}

}  // namespace velorin
