#include "main/command_sequence.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "commands/arguments.h"

namespace velorin {

namespace {

// A year: the longest --wait taken.
constexpr double kMaxWaitSeconds = 365.0 * 24 * 3600;

bool is_json_word(std::string_view word) {
  const auto first = word.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (word[first] == '{' || word[first] == '[');
}

bool is_closing_message(std::string_view payload) {
  auto v = json::parse(payload);
  if (!v || !v->is_object()) return false;
  const json::Value* type = v->find("type");
  return type != nullptr && type->is_string() && type->text() == "closed";
}

// Whether a reply that came as a success tells of a failure of its own: a
// tool run's {"ok": false}, or a clean-up's report with failed steps
// (harness_clean's report comes first, beside the settings).
bool reply_tells_failure(std::string_view reply) {
  auto v = json::parse(reply);
  if (!v) return false;
  const json::Value* result = &*v;
  if (v->is_array() && !v->items().empty()) result = &v->items().front();
  if (!result->is_object()) return false;
  if (const json::Value* ok = result->find("ok"); ok != nullptr && ok->is_bool()) {
    return !ok->as_bool();
  }
  const json::Value* done = result->find("done");
  const json::Value* failed = result->find("failed");
  return done != nullptr && done->is_array() && failed != nullptr && failed->is_array() &&
         !failed->items().empty();
}

}  // namespace

Result<DriverCommandLine, std::string> read_driver_command_line(
    std::span<const std::string> words) {
  DriverCommandLine line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h" || word == "help") {
      line.help = true;
    } else if (word == "--version") {
      line.version = true;
    } else if (word == "--wait") {
      if (i + 1 >= words.size()) return Err{std::string("--wait needs a number of seconds")};
      const std::string& text = words[++i];
      double seconds = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      // Bounded, so that the deadline computed from it cannot overflow.
      if (ec != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
          !(seconds <= kMaxWaitSeconds)) {
        return Err{"--wait needs a number of seconds from 0 to " +
                   std::to_string(static_cast<long>(kMaxWaitSeconds)) + ", not \"" + text + "\""};
      }
      line.wait_seconds = seconds;
    } else if (word == "--scan-first") {
      line.scan_first = true;
    } else if (word.starts_with("--")) {
      return Err{"unknown option " + word};
    } else if (is_json_word(word)) {
      if (line.steps.empty() || line.steps.back().args_given) {
        return Err{"JSON arguments without a command name before them: " + word};
      }
      line.steps.back().args = word;
      line.steps.back().args_given = true;
    } else {
      line.steps.push_back(SequenceStep{word});
    }
  }
  if (!line.help && !line.version && line.steps.empty()) {
    return Err{std::string("no command given")};
  }
  if (line.scan_first) {
    SequenceStep scan{"scan"};
    scan.preparatory = true;
    line.steps.insert(line.steps.begin(), std::move(scan));
  }
  return line;
}

namespace {

// Names longer than this get no suggestion: no command name comes near.
constexpr std::size_t kLongestSuggested = 64;

// The number of single-letter changes (a letter missing, extra or changed,
// or two neighbours swapped) that turn `a` into `b`.
std::size_t slip_distance(std::string_view a, std::string_view b) {
  const std::size_t n = b.size();
  std::vector<std::size_t> before_last(n + 1), last(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before_last[j - 2] + 1);
      }
    }
    std::swap(before_last, last);
    std::swap(last, row);
  }
  return last[n];
}

}  // namespace

std::string unknown_name_error(std::string_view name, std::span<const std::string_view> names) {
  std::string_view nearest;
  std::size_t best = 0;
  if (name.size() <= kLongestSuggested) {
    // A slip is a few letters: two, or a third of a long name.
    best = std::max<std::size_t>(2, name.size() / 3) + 1;
    for (const std::string_view candidate : names) {
      const std::size_t distance = slip_distance(name, candidate);
      if (distance < best) {
        best = distance;
        nearest = candidate;
      }
    }
  }
  std::string text = unknown_command_error(name);
  if (!nearest.empty()) text += "; did you mean " + std::string(nearest) + "?";
  return text + " (velorin-cmd --help lists the commands)";
}

struct CommandSequence::State {
  Print print;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::uint64_t> open_channels;
  std::uint64_t next_channel = 1;
  // The run has printed its last line: what the core pushes after it (a
  // scan that goes on past --wait) would stand after the final error.
  bool finished = false;
};

namespace {

// One step on its way: its reply and the channels it opened.
struct Pending {
  bool print_reply = true;
  bool abandoned = false;  // its time is up: a late reply is not printed
  std::optional<std::pair<bool, std::string>> reply;
  std::vector<std::uint64_t> channels;
};

}  // namespace

CommandSequence::CommandSequence(Print print) : state_(std::make_shared<State>()) {
  state_->print = std::move(print);
}

void CommandSequence::pushed(const PushedMessage& message) {
  std::lock_guard lock(state_->mutex);
  if (state_->finished) return;
  if (message.kind == PushedMessage::Kind::Event) {
    state_->print("event " + message.name + " " + message.payload);
    return;
  }
  state_->print("channel " + message.payload);
  if (is_closing_message(message.payload)) {
    state_->open_channels.erase(message.channel);
    state_->changed.notify_all();
  }
}

int CommandSequence::run(const Dispatch& dispatch, const std::vector<SequenceStep>& steps,
                         std::optional<Clock::time_point> deadline) {
  class Responder : public CommandResponder {
   public:
    Responder(std::shared_ptr<State> state, std::shared_ptr<Pending> pending)
        : state_(std::move(state)), pending_(std::move(pending)) {}
    void reply_ok(std::string json) override { answer(true, std::move(json)); }
    void reply_error(std::string message) override { answer(false, std::move(message)); }

   private:
    void answer(bool ok, std::string text) {
      std::lock_guard lock(state_->mutex);
      if (pending_->reply || pending_->abandoned || state_->finished) return;
      // Printed here, on the answering thread, so that the reply stands
      // before any later message on the command's channels.
      if (pending_->print_reply) {
        state_->print(ok ? "ok " + text : "error " + json::encode_compact(text));
      }
      // A command that failed sends nothing more on its channels.
      if (!ok) {
        for (auto id : pending_->channels) state_->open_channels.erase(id);
      }
      pending_->reply.emplace(ok, std::move(text));
      state_->changed.notify_all();
    }
    std::shared_ptr<State> state_;
    std::shared_ptr<Pending> pending_;
  };

  const auto wait = [&](std::unique_lock<std::mutex>& lock, auto done) {
    if (deadline) return state_->changed.wait_until(lock, *deadline, done);
    state_->changed.wait(lock, done);
    return true;
  };

  bool any_failed = false;
  for (const auto& step : steps) {
    auto pending = std::make_shared<Pending>();
    pending->print_reply = !step.preparatory;
    auto responder = std::make_shared<Responder>(state_, pending);

    CommandRequest request;
    request.name = step.name;
    request.args_json = step.args;
    request.responder = responder;
    request.open_channel = [state = state_, pending](std::uint64_t) {
      std::lock_guard lock(state->mutex);
      const std::uint64_t id = state->next_channel++;
      if (!pending->reply || pending->reply->first) state->open_channels.insert(id);
      pending->channels.push_back(id);
      return id;
    };
    if (!dispatch(std::move(request))) responder->reply_error(unknown_command_error(step.name));

    std::unique_lock lock(state_->mutex);
    wait(lock, [&] { return pending->reply.has_value(); });
    if (!pending->reply) {
      pending->abandoned = true;
      state_->print("error " +
                    json::encode_compact(std::string("no reply within the --wait time")));
      state_->finished = true;
      return 1;
    }
    if (!pending->reply->first || reply_tells_failure(pending->reply->second)) {
      if (step.preparatory) {
        state_->print("error " + json::encode_compact(pending->reply->second));
        state_->finished = true;
        return 1;
      }
      any_failed = true;
    }
  }

  std::unique_lock lock(state_->mutex);
  wait(lock, [&] { return state_->open_channels.empty(); });
  state_->finished = true;
  return any_failed ? 1 : 0;
}

}  // namespace velorin
