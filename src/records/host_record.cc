/*
 * Writes an agent's record as nested JSON: the host object holds its items and its tool status,
 * and the tool status holds the sign-in object.
 */
#include "records/host_record.h"

namespace velorin {

void write(json::Writer& w, const SignIn& sign_in) {
  w.begin_object();
  w.field("state", sign_in.state);
  // The state decides here, not whether an account is set: a signed-in tool without a name still
  // gets the key, while an account left in a record of another state is dropped.
  if (sign_in.state == SignInState::SignedIn) w.field("account", sign_in.account);
  w.end_object();
}

void write(json::Writer& w, const ToolStatus& tool) {
  w.begin_object();
  w.field("executable", tool.executable);
  w.field("installMethod", tool.install_method);
  w.field("version", tool.version);
  w.field("latest", tool.latest);
  w.field("updateAvailable", tool.update_available);
  w.field("canUpdate", tool.can_update);
  w.field("checkedAt", tool.checked_at);
  w.field("error", tool.error);
  w.field("signIn", tool.sign_in);
  w.field("installCommand", tool.install_command);
  w.end_object();
}

void write(json::Writer& w, const HostRecord& host) {
  w.begin_object();
  w.field("host", host.host);
  w.field("label", host.label);
  w.field("installed", host.installed);
  w.field("version", host.version);
  w.field("homes", host.homes);
  w.field("items", host.items);
  w.field("tool", host.tool);
  w.end_object();
}

}  // namespace velorin
