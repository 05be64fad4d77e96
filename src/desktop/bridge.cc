// The bridge between the page and the core: requests from the page's bridge
// script, their replies, and the events and channel messages the core sends.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/command_handler.h"
#include "desktop/app_context.h"
#include "desktop/gtk_shell.h"
#include "desktop/page_scheme.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/installation.h"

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
// It keeps the JavaScript context of the request's message, in which its
// answer is made.
class BridgeResponder final : public CommandResponder {
 public:
  BridgeResponder(GtkShell* shell, WebKitScriptMessageReply* reply, JSCContext* context,
                  std::string command)
      : shell_(shell),
        reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
        context_(static_cast<JSCContext*>(g_object_ref(context)), g_object_unref),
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
  // Called once. The reply and the context go with the answer, so that
  // their last references are dropped on the main thread.
  void finish(bool ok, std::string text) {
    shell_->post(
        [shell = shell_, reply = std::move(reply_), context = std::move(context_), ok,
         text = std::move(text)] { shell->finish_reply(reply.get(), ok, text, context.get()); });
  }

  GtkShell* shell_;
  std::shared_ptr<WebKitScriptMessageReply> reply_;
  std::shared_ptr<JSCContext> context_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace

bool GtkShell::page_is_local() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_page_uri(uri);
}

void GtkShell::finish_reply(WebKitScriptMessageReply* reply, bool ok, const std::string& text,
                            JSCContext* context) {
  g_autoptr(JSCValue) value =
      jsc_value_new_array(context ? context : reply_context_.get(), G_TYPE_BOOLEAN,
                          ok ? TRUE : FALSE, G_TYPE_STRING, text.c_str(), G_TYPE_NONE);
  webkit_script_message_reply_return_value(reply, value);
}

void GtkShell::handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The answer is made in the message's own context: a value of another
  // context (another virtual machine) handed to the reply would mix the two
  // machines' heaps, and JavaScriptCore would free memory it does not own.
  // The context is held while the message is handled (a nested main loop
  // may handle another meanwhile), and by a command's responder until it
  // answers.
  struct HandledContext {
    gobject_ptr<JSCContext>& current;
    gobject_ptr<JSCContext> outer;
    ~HandledContext() { current = std::move(outer); }
  } handled{reply_context_,
            std::exchange(reply_context_, ref_object(jsc_value_get_context(message)))};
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
  auto responder = std::make_shared<BridgeResponder>(this, reply, reply_context_.get(), name);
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

namespace {

// One request of the page for the shell itself: its arguments and its
// answer.
class ShellRequest {
 public:
  ShellRequest(GtkShell& shell, const std::string& operation, JSCValue* args,
               WebKitScriptMessageReply* reply, GtkWindow* main_window)
      : window(main_window), shell_(shell), operation_(operation), args_(args), reply_(reply) {}

  std::optional<std::string> text(const char* key) const { return js_string_property(args_, key); }
  std::optional<double> number(const char* key) const {
    if (!args_ || !jsc_value_is_object(args_) || !jsc_value_object_has_property(args_, key)) {
      return std::nullopt;
    }
    g_autoptr(JSCValue) value = jsc_value_object_get_property(args_, key);
    if (!jsc_value_is_number(value)) return std::nullopt;
    return jsc_value_to_double(value);
  }

  void ok(const std::string& json) { shell_.finish_reply(reply_, true, json); }
  void fail(const std::string& text) { shell_.finish_reply(reply_, false, text); }
  void missing(const char* key) {
    fail("invalid args `" + std::string(key) + "` for " + operation_ + ": a value is missing");
  }
  // Null once the change is done, else its error.
  void answer(const Status<std::string>& done) {
    if (!done) return fail(done.error());
    ok("null");
  }

  // The main window; only operations that need it are run without one.
  GtkWindow* const window;

 private:
  GtkShell& shell_;
  const std::string& operation_;
  JSCValue* args_;
  WebKitScriptMessageReply* reply_;
};

// One row of the shell's own operations: its name, whether it needs the
// main window, and what it does.
struct ShellOperation {
  std::string_view name;
  bool needs_window;
  void (*run)(GtkShell& shell, ShellRequest& request);
};

void toggle_maximize(GtkShell&, ShellRequest& r) {
  if (gtk_window_is_maximized(r.window)) {
    gtk_window_unmaximize(r.window);
  } else {
    gtk_window_maximize(r.window);
  }
  r.ok("null");
}

}  // namespace

void GtkShell::run_shell_operation(const std::string& operation, const std::string& args_json,
                                   WebKitScriptMessageReply* reply) {
  g_autoptr(JSCValue) args = jsc_value_new_from_json(reply_context_.get(), args_json.c_str());
  GtkWindow* window = window_ ? GTK_WINDOW(window_) : nullptr;
  ShellRequest request(*this, operation, args, reply, window);

  // The operations the page asks of the shell itself, beside the core's
  // command table; the rows' bodies see the shell's private parts.
  static constexpr ShellOperation kOperations[] = {
      {"event:listen", false,
       [](GtkShell& shell, ShellRequest& r) {
         auto event = r.text("event");
         if (!event) return r.missing("event");
         std::uint64_t id = shell.next_listener_id_++;
         shell.listeners_[*event].insert(id);
         r.ok(std::to_string(id));
       }},
      {"event:unlisten", false,
       [](GtkShell& shell, ShellRequest& r) {
         auto event = r.text("event");
         auto id = r.number("id");
         if (!event) return r.missing("event");
         if (!id) return r.missing("id");
         // Only a whole number in range can be an id that listen gave; any
         // other (negative, fractional, past 2^64) names no listener, and
         // converting it would be undefined.
         const bool listener_id = *id >= 0 && *id < 0x1p64 && std::trunc(*id) == *id;
         auto it = shell.listeners_.find(*event);
         if (listener_id && it != shell.listeners_.end()) {
           it->second.erase(static_cast<std::uint64_t>(*id));
           if (it->second.empty()) shell.listeners_.erase(it);
         }
         r.ok("null");
       }},
      {"window:minimize", true,
       [](GtkShell&, ShellRequest& r) {
         gtk_window_iconify(r.window);
         r.ok("null");
       }},
      {"window:toggle_maximize", true, toggle_maximize},
      {"window:internal_toggle_maximize", true, toggle_maximize},
      {"window:close", true,
       [](GtkShell&, ShellRequest& r) {
         gtk_window_close(r.window);
         r.ok("null");
       }},
      {"window:is_maximized", true,
       [](GtkShell&, ShellRequest& r) {
         r.ok(gtk_window_is_maximized(r.window) ? "true" : "false");
       }},
      {"window:start_dragging", true,
       [](GtkShell& shell, ShellRequest& r) {
         const auto& press = shell.last_press_;
         gtk_window_begin_move_drag(r.window, static_cast<gint>(press.button), press.x_root,
                                    press.y_root, press.time);
         r.ok("null");
       }},
      {"autostart:is_enabled", true,
       [](GtkShell&, ShellRequest& r) {
         auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
         r.ok(autostart_enabled(entry) ? "true" : "false");
       }},
      {"autostart:enable", true,
       [](GtkShell&, ShellRequest& r) {
         auto executable = own_executable();
         auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
         if (!executable) {
           return r.fail("cannot find the program's own path: " + executable.error());
         }
         r.answer(enable_autostart(entry, kAppConfiguration.product_name, *executable));
       }},
      {"autostart:disable", true,
       [](GtkShell&, ShellRequest& r) {
         auto entry = autostart_entry_path(*user_config_folder(), kAppConfiguration.identifier);
         r.answer(disable_autostart(entry));
       }},
      {"clipboard:write_text", true,
       [](GtkShell&, ShellRequest& r) {
         auto text = r.text("text");
         if (!text) return r.missing("text");
         gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                                static_cast<gint>(text->size()));
         r.ok("null");
       }},
  };

  const ShellOperation* found = nullptr;
  for (const ShellOperation& row : kOperations) {
    if (row.name == operation) found = &row;
  }
  // Only the event operations work without a window; even an unknown one
  // is told that the window is missing first.
  if ((!found || found->needs_window) && !window) {
    request.fail("the main window does not exist");
  } else if (operation.starts_with("autostart:") && !user_config_folder()) {
    request.fail("cannot find the config folder for start at login");
  } else if (!found) {
    request.fail(operation + " is not an operation of the shell");
  } else {
    found->run(*this, request);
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
