#include "commands/events.h"

namespace velorin {

std::optional<std::string> emit_event_json(Shell& shell, Event event,
                                           std::string_view payload_json) {
  // A shell that throws is a shell that failed to deliver: the emitter goes
  // on either way.
  try {
    return shell.emit(event_name(event), payload_json);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("the event could not be delivered");
  }
}

}  // namespace velorin
