/*
 * Asks the update endpoint for a release manifest, keeps a newer release in the shared `pending`
 * slot and installs it on request. A background thread and direct callers run the same check,
 * which tells the shell about a version once. An installation first claims the `installing` flag,
 * then downloads the archive to a file, checks its signature, replaces the installation and
 * restarts into it. Failures travel back as text.
 */
#include "self_update/app_update.h"

#include <cstdio>
#include <thread>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/thread_name.h"
#include "self_update/download_file.h"
#include "self_update/http_get.h"
#include "self_update/installation.h"
#include "self_update/manifest.h"
#include "self_update/minisign.h"
#include "self_update/semver.h"

namespace velorin {
namespace {

constexpr std::uint64_t kProgressStep = 262144;
constexpr auto kFirstCheckDelay = std::chrono::seconds(5);
// Six hours, counted from the end of one check to the start of the next.
constexpr auto kCheckInterval = std::chrono::seconds(21600);
constexpr const char* kNoUpdateKeyText =
    "This build of Velorin has no update key, so it does not update itself.";

std::string user_agent(const UpdaterSettings& settings) {
  return "velorin-updater/" + settings.version;
}

// What a check needs before it can ask: an endpoint and a key to trust.
Status<std::string> check_ready(const UpdaterSettings& settings) {
  if (settings.channel.endpoint.empty()) return Err{std::string("the updater has no endpoint")};
  if (settings.channel.public_key.empty()) {
    return Err{std::string("this build has no update public key, so it never installs an update")};
  }
  // Parsed here only to see that it is readable, so a malformed key fails the check before a
  // request goes out.
  if (auto key = read_minisign_key(settings.channel.public_key); !key) return Err{key.error()};
  return {};
}

// Only the program of the channel's release identifier updates itself; a
// channel without one (settings left empty) updates nothing.
bool is_release(const UpdaterSettings& settings) {
  const std::string& release = settings.channel.release_identifier;
  // Without the test for empty, an empty identifier would match an empty release identifier.
  return !release.empty() && settings.identifier == release;
}

}  // namespace

// The release updates itself only when built with the key its updates are
// checked against; without it every check could only fail.
bool updates_itself(const UpdaterSettings& settings) {
  return is_release(settings) && !settings.channel.public_key.empty();
}

std::optional<DownloadProgress> ProgressReports::add(std::uint64_t piece,
                                                     std::optional<std::uint64_t> total) {
  downloaded_ += piece;
  // Reports are spaced by bytes, not by pieces: with pieces of 100,000 bytes the first two stay
  // silent, and reports follow at 300,000 and 600,000. A total of 650,000 is reported when
  // reached, although only 50,000 bytes were added since. With no known total, the last bytes may
  // go unreported.
  if (downloaded_ - last_reported_ >= kProgressStep || (total && downloaded_ == *total)) {
    last_reported_ = downloaded_;
    return DownloadProgress{downloaded_, total};
  }
  return std::nullopt;
}

UpdateChannel built_in_update_channel() {
  return {VELORIN_RELEASE_IDENTIFIER, VELORIN_BUILD_UPDATE_ENDPOINT, VELORIN_BUILD_UPDATE_PUBKEY};
}

UpdaterSettings build_updater_settings(std::string identifier, std::string version,
                                       UpdateChannel channel) {
  // The finder and the restart are held as replaceable functions; the installation copes with
  // either being empty. The timeout is not set here.
  UpdaterSettings s;
  s.identifier = std::move(identifier);
  s.version = std::move(version);
  s.channel = std::move(channel);
  s.find_installation = find_own_installation;
  s.restart = restart_into;
  return s;
}

AppUpdateInfo update_info(const PendingUpdate& update) {
  AppUpdateInfo info{update.current_version, update.version, std::nullopt, update.date};
  // Notes made only of white space count as none; others are passed on untrimmed.
  if (update.notes && !trim_unicode(*update.notes).empty()) info.notes = update.notes;
  return info;
}

std::optional<AppUpdateInfo> pending_update_info(AppUpdates& updates) {
  const auto held = updates.pending.copy();
  if (!held) return std::nullopt;
  return update_info(*held);
}

Result<std::optional<AppUpdateInfo>> check_for_app_update(Shell& shell, AppUpdates& updates,
                                                          const UpdaterSettings& settings) {
  if (auto ready = check_ready(settings); !ready) return Err{ready.error()};
  const auto running = parse_semver(settings.version);
  if (!running)
    return Err{"the running version \"" + settings.version + "\" is not a semantic version"};

  auto reply = http_get(
      {settings.channel.endpoint, "application/json", user_agent(settings), settings.timeout});
  if (!reply) return Err{reply.error()};
  // Status 204 is the endpoint's way to say there is no update, so it is a success without a
  // value, not an error.
  if (reply->status == 204) return std::optional<AppUpdateInfo>();
  if (reply->status < 200 || reply->status >= 300) {
    return Err{"the update endpoint answered with status " + std::to_string(reply->status)};
  }
  auto manifest = read_release_manifest(reply->body, platform_keys());
  if (!manifest) return Err{manifest.error()};
  // An equal version is no update either: running 1.4.0 against a manifest of 1.4.0 compares as 0
  // and ends here.
  if (compare_semver(manifest->semver, *running) <= 0) return std::optional<AppUpdateInfo>();

  // The body can be moved only now, after the manifest was read from it.
  PendingUpdate found{manifest->version,   settings.version,       manifest->notes,
                      manifest->pub_date,  std::move(reply->body), manifest->url,
                      manifest->signature, settings.timeout};
  // Built before `found` is moved into the shared slot below.
  const AppUpdateInfo info = update_info(found);
  bool is_new;
  {
    // Comparing and replacing under one lock keeps two checks at once from both taking the same
    // version for new. The slot is overwritten even for a known version, so the latest URL and
    // signature are the ones installed. The shell is called after the lock is released.
    auto held = updates.pending.lock();
    is_new = !held->has_value() || (*held)->version != found.version;
    *held = std::move(found);
  }
  if (is_new) {
    shell.set_tray_update_version(info.version);
    (void)shell.emit("app-update-available", json::encode_compact(info));
  }
  return std::optional<AppUpdateInfo>(info);
}

Result<std::optional<AppUpdateInfo>> check_app_update(Shell& shell, AppUpdates& updates,
                                                      const UpdaterSettings& settings) {
  // The identifier is tested first because updates_itself is false in both cases and could not
  // tell which message fits.
  if (!is_release(settings)) return Err{translate("Only the installed Velorin updates itself.")};
  if (!updates_itself(settings)) return Err{translate(kNoUpdateKeyText)};
  return check_for_app_update(shell, updates, settings);
}

Result<PendingUpdate> begin_app_update_install(AppUpdates& updates) {
  // The installation works on this copy, so a check that replaces the pending update meanwhile
  // does not change what is being installed. A missing update is refused before the flag is
  // touched, which would otherwise stay set.
  auto update = updates.pending.copy();
  if (!update) return Err{translate("No update is available.")};
  // The flag belongs to the installation that set it; a refused one leaves it.
  if (updates.installing.exchange(true)) return Err{translate("The update is already installing.")};
  return std::move(*update);
}

std::string install_app_update(Shell& shell, AppUpdates& updates, const UpdaterSettings& settings) {
  auto update = begin_app_update_install(updates);
  if (!update) return update.error();
  return finish_app_update_install(shell, updates, settings, *update);
}

// Expects the `installing` flag to be set already by begin_app_update_install. Each return goes
// through `fail`, which clears the flag so that another attempt can start; the returned text is
// therefore always a failure.
std::string finish_app_update_install(Shell& shell, AppUpdates& updates,
                                      const UpdaterSettings& settings,
                                      const PendingUpdate& update) {
  const auto fail = [&](std::string text) {
    updates.installing.store(false);
    return text;
  };

  auto key = read_minisign_key(settings.channel.public_key);
  // An empty key gets this plainer text in place of whatever the parser said about it.
  if (settings.channel.public_key.empty()) {
    key = Err{std::string("this build has no update public key, so it never installs an update")};
  }
  if (!key) return fail(translate("The download failed: {}", key.error()));

  // The archive goes to a file as it arrives, never whole into memory:
  // beside the installation it will replace, or, without one, in the
  // temporary folder (the install then stops after the check).
  const auto installation =
      settings.find_installation ? settings.find_installation() : std::nullopt;
  // With an error code, temp_directory_path returns an empty path on failure instead of throwing
  // past `fail`.
  std::error_code no_temp;
  auto file = DownloadFile::create(installation ? installation->parent_path()
                                                : std::filesystem::temp_directory_path(no_temp));
  if (!file) return fail(translate("The download failed: {}", file.error()));

  ProgressReports progress;
  HttpRequest request{update.url, "application/octet-stream", user_agent(settings), update.timeout};
  request.max_body = kDownloadLimit;
  request.body_fd = file->fd();
  auto reply = http_get(request, [&](std::string_view piece, const HttpReply& so_far) {
    if (const auto report = progress.add(piece.size(), so_far.content_length)) {
      (void)shell.emit("app-update-progress", json::encode_compact(*report));
    }
  });
  if (!reply) return fail(translate("The download failed: {}", reply.error()));
  // Tested before the signature, so a server's error page is reported by its status and not as a
  // bad signature.
  if (reply->status < 200 || reply->status >= 300) {
    return fail(translate("The download failed: {}", "the download server answered with status " +
                                                         std::to_string(reply->status)));
  }
  if (auto verified = verify_minisign_file(*key, file->fd(), update.signature); !verified) {
    return fail(translate("The download failed: {}", verified.error()));
  }

  // The archive is checked once more right before it replaces anything.
  if (auto verified = verify_minisign_file(*key, file->fd(), update.signature); !verified) {
    return fail(translate("The update could not be installed: {}", verified.error()));
  }
  if (!installation) {
    return fail(translate("The update could not be installed: {}",
                          std::string("Velorin is not running from an installation")));
  }
  if (auto replaced = replace_installation_from_file(*installation, file->path()); !replaced) {
    return fail(translate("The update could not be installed: {}", replaced.error()));
  }
  // The restart replaces this process: nothing would remove the file after.
  file->discard();
  // A restart that succeeds does not come back, so the text it returns is the reason it failed.
  std::string error =
      settings.restart ? settings.restart(*installation) : std::string("no restart");
  return fail(translate("The update could not be installed: {}", error));
}

void open_app_update(Shell& shell) {
  shell.show_main_window();
  (void)shell.emit("app-update-open", "null");
}

// The thread is detached and loops without end, so `shell`, held by reference, must outlive it;
// `updates` is kept alive by the shared pointer. A build that does not update itself starts no
// thread and still reports success.
Status<std::string> spawn_app_update_thread(Shell& shell, std::shared_ptr<AppUpdates> updates,
                                            UpdaterSettings settings) {
  if (!updates_itself(settings)) return {};
  try {
    std::thread([&shell, updates = std::move(updates), settings = std::move(settings)] {
      name_current_thread("app-update");
      std::this_thread::sleep_for(kFirstCheckDelay);
      while (true) {
        // The try stands inside the loop so that one failed check leaves the later ones running;
        // an exception leaving the thread would end the process.
        try {
          auto checked = check_for_app_update(shell, *updates, settings);
          if (!checked) print_line(stderr, "app update check failed: " + checked.error());
        } catch (const std::exception& e) {
          print_line(stderr, std::string("app update check failed: ") + e.what());
        }
        std::this_thread::sleep_for(kCheckInterval);
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Err{std::string(e.what())};
  }
  return {};
}

}  // namespace velorin
