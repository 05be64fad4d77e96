/*
 * Checks how a command line becomes a list of steps and how CommandSequence runs them, one after
 * another, printing a line for each reply, event and channel message. The parsing tests compare
 * steps, the wait time and error texts. The running tests hand run() a dispatch function, mostly
 * from FakeCommands, whose commands answer at once, from another thread or not at all, and push
 * messages back into the sequence. Lines collects what is printed, and the exit status and the
 * order of the lines are then compared. Lines, sequence and fake are declared in that order
 * because each refers to the one before it.
 */
#include "main/command_sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velorin {
namespace {

using Clock = CommandSequence::Clock;

TEST(DriverCommandLine, CommandsAndTheirJsonArguments) {
  // One command line with the steps and the wait time expected from it; an empty wait means that
  // --wait was not given.
  struct Case {
    std::vector<std::string> words;
    // name=args for each step, "!" marking a preparatory one
    std::vector<std::string> steps;
    std::optional<double> wait;
  };
  // JSON belongs to the command name just before it, and a name without any gets {}. So scan,
  // validate, {"ids":[]}, get_snapshot is three steps, of which only validate has arguments.
  // Leading blanks do not stop a word from being JSON, and they are kept as typed. --wait may
  // stand between commands and holds for the whole line; --scan-first puts a preparatory scan in
  // front even when it comes last.
  const Case cases[] = {
      {{"get_settings"}, {"get_settings={}"}, {}},
      {{"get_settings", "[1]"}, {"get_settings=[1]"}, {}},
      {{"scan", "validate", R"({"ids":[]})", "get_snapshot"},
       {"scan={}", R"(validate={"ids":[]})", "get_snapshot={}"},
       {}},
      {{"save_settings", R"(  {"settings":[]})", "--wait", "2.5", "get_settings"},
       {R"(save_settings=  {"settings":[]})", "get_settings={}"},
       2.5},
      {{"validate", "{}", "--scan-first"}, {"!scan={}", "validate={}"}, {}},
      // Not JSON-shaped: a command name, unknown to the dispatcher later.
      {{"scan", "null"}, {"scan={}", "null={}"}, {}},
  };
  for (const auto& c : cases) {
    auto line = read_driver_command_line(c.words);
    ASSERT_TRUE(line.ok()) << c.words[0] << ": " << line.error();
    std::vector<std::string> steps;
    // Folds each step into one string, so that a failed comparison shows the whole list in
    // readable form.
    for (const auto& s : line->steps) {
      steps.push_back((s.preparatory ? "!" : "") + s.name + "=" + s.args);
    }
    EXPECT_EQ(steps, c.steps) << c.words[0];
    EXPECT_EQ(line->wait_seconds, c.wait) << c.words[0];
    EXPECT_FALSE(line->help);
  }
  // All three spellings, the bare word included, ask for help and leave no step, so "help" is not
  // taken for a command to dispatch.
  for (const std::string word : {"--help", "-h", "help"}) {
    auto help = read_driver_command_line(std::vector<std::string>{word});
    ASSERT_TRUE(help.ok()) << word;
    EXPECT_TRUE(help->help) << word;
    EXPECT_TRUE(help->steps.empty()) << word;
  }
  // The version has a flag of its own, apart from help.
  auto version = read_driver_command_line(std::vector<std::string>{"--version"});
  ASSERT_TRUE(version.ok());
  EXPECT_TRUE(version->version);
  EXPECT_FALSE(version->help);
}

TEST(DriverCommandLine, AnUnknownNameGetsTheNearestOneSuggested) {
  const std::vector<std::string_view> names{"get_settings", "save_settings", "get_snapshot",
                                            "sessions_start", "scan"};
  // The misspelt names are a few letters off: get_setings lacks one, save_settings_ has one too
  // many, and scna has two swapped. quota and frobnicate are near nothing and get no suggestion.
  // Neither does the long name, although it begins with get_settings.
  const struct {
    std::string_view name;
    std::string error;
  } cases[] = {
      {"get_setings", "command get_setings not found; did you mean get_settings?"},
      {"get_settigns", "command get_settigns not found; did you mean get_settings?"},
      {"save_settings_", "command save_settings_ not found; did you mean save_settings?"},
      {"sesions_strat", "command sesions_strat not found; did you mean sessions_start?"},
      {"scna", "command scna not found; did you mean scan?"},
      {"quota", "command quota not found"},
      {"frobnicate", "command frobnicate not found"},
      {std::string_view("get_settings_and_then_some_more_words_after_it_that_go_on_and_on_x"),
       "command get_settings_and_then_some_more_words_after_it_that_go_on_and_on_x not found"},
  };
  // The pointer to --help ends every message here, with a suggestion or without, so it is added
  // once instead of in each row.
  for (const auto& c : cases) {
    EXPECT_EQ(unknown_name_error(c.name, names),
              c.error + " (velorin-cmd --help lists the commands)")
        << c.name;
  }
}

TEST(DriverCommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // JSON needs a name directly before it: in scan {} [] the first belongs to scan and the second
  // has none left. The word after --wait is always its value, so -1 is reported as a bad number
  // and not as an unknown option. 1s fails on the trailing letter, 1e10 because it is above the
  // upper bound, and inf and nan although many number parsers accept them.
  const Case cases[] = {
      {{}, "no command given"},
      {{"--wait", "1"}, "no command given"},
      {{"{}"}, "JSON arguments without a command name before them: {}"},
      {{"scan", "{}", "[]"}, "JSON arguments without a command name before them: []"},
      {{"scan", "--wait"}, "--wait needs a number of seconds"},
      {{"--wait", "soon", "scan"},
       "--wait needs a number of seconds from 0 to 31536000, not \"soon\""},
      {{"--wait", "-1", "scan"}, "--wait needs a number of seconds from 0 to 31536000, not \"-1\""},
      {{"--wait", "1s", "scan"}, "--wait needs a number of seconds from 0 to 31536000, not \"1s\""},
      {{"--wait", "1e10", "scan"},
       "--wait needs a number of seconds from 0 to 31536000, not \"1e10\""},
      {{"--wait", "inf", "scan"},
       "--wait needs a number of seconds from 0 to 31536000, not \"inf\""},
      {{"--wait", "nan", "scan"},
       "--wait needs a number of seconds from 0 to 31536000, not \"nan\""},
      {{"--verbose", "scan"}, "unknown option --verbose"},
  };
  for (const auto& c : cases) {
    auto line = read_driver_command_line(c.words);
    ASSERT_FALSE(line.ok()) << c.error;
    EXPECT_EQ(line.error(), c.error);
  }
}

// Collects the printed lines; any thread may print.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The returned function points back at this object, so the object has to outlive the sequence
  // that prints through it.
  CommandSequence::Print print() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  // Returns a copy made under the lock, since another thread may still be adding lines.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Builds what a command would push on an open channel; the number decides which channel it belongs
// to.
PushedMessage channel_message(std::uint64_t channel, std::string payload) {
  PushedMessage m;
  m.kind = PushedMessage::Kind::Channel;
  m.channel = channel;
  m.payload = std::move(payload);
  return m;
}

// Only the name is given; the other fields of each step keep their defaults.
std::vector<SequenceStep> steps_of(std::initializer_list<std::string> names) {
  std::vector<SequenceStep> steps;
  for (const auto& name : names) steps.push_back(SequenceStep{name});
  return steps;
}

// A stand-in for the dispatcher: each command name has a behaviour.
class FakeCommands {
 public:
  // Keeps a reference to the sequence in order to push into it, so the sequence must be declared
  // first.
  explicit FakeCommands(CommandSequence& sequence) : sequence_(sequence) {}

  // Notes the name before looking at it, so unknown commands are in the list as well. Returning
  // false means that nobody will answer, and the sequence then reports the command as not found by
  // itself.
  bool dispatch(CommandRequest request) {
    dispatched.push_back(request.name);
    const std::string& name = request.name;
    if (name == "open") {
      // The number is kept so that later commands can push on the same channel after this one has
      // replied.
      channel = request.open_channel(1);
      request.responder->reply_ok(R"("opened")");
    } else if (name == "send") {
      // Pushed before the reply, which fixes the order of the output: the channel line first, then
      // "ok null".
      sequence_.pushed(channel_message(channel, R"({"type":"data","data":"aGk="})"));
      request.responder->reply_ok("null");
    } else if (name == "close") {
      sequence_.pushed(channel_message(channel, R"({"type":"closed"})"));
      request.responder->reply_ok("null");
    } else if (name == "open_and_fail") {
      // The number is not kept, because nothing ever closes this channel. The failing reply alone
      // has to release the run from waiting for it.
      request.open_channel(1);
      request.responder->reply_error("cannot start");
    } else if (name == "fail") {
      request.responder->reply_error("it failed");
    } else if (name == "good") {
      request.responder->reply_ok("true");
    } else if (name == "later") {
      // Answered by another thread, after an event.
      std::thread([this, responder = request.responder] {
        PushedMessage event;
        event.name = "scan-started";
        event.payload = "null";
        sequence_.pushed(event);
        responder->reply_ok("1");
      }).detach();
    } else if (name == "silent") {
      // Kept without an answer, so the test can reply after the run has given up.
      held = request.responder;
    } else {
      return false;
    }
    return true;
  }
  CommandSequence::Dispatch dispatcher() {
    return [this](CommandRequest r) { return dispatch(std::move(r)); };
  }

  std::vector<std::string> dispatched;
  std::uint64_t channel = 0;
  std::shared_ptr<CommandResponder> held;

 private:
  CommandSequence& sequence_;
};

TEST(CommandSequence, EachCommandRunsAfterThePreviousReplyAndAChannelStaysOpenAcrossThem) {
  Lines out;
  CommandSequence sequence(out.print());
  FakeCommands fake(sequence);
  // The channel opened by the first command is used by the third and closed by the fourth, with a
  // command answered from another thread in between. Were a step started before the previous
  // reply, "ok 1" and the lines around it could change places.
  const int status =
      sequence.run(fake.dispatcher(), steps_of({"open", "later", "send", "close"}), std::nullopt);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.get(), (std::vector<std::string>{
                           R"(ok "opened")",
                           "event scan-started null",
                           "ok 1",
                           R"(channel {"type":"data","data":"aGk="})",
                           "ok null",
                           R"(channel {"type":"closed"})",
                           "ok null",
                       }));
}

TEST(CommandSequence, TheRunEndsOnlyOnceTheOpenChannelCloses) {
  Lines out;
  CommandSequence sequence(out.print());
  FakeCommands fake(sequence);
  std::atomic<bool> closed{false};
  std::thread closer;
  auto dispatch = [&](CommandRequest request) {
    // The command has replied and fake.channel is set by the time the closing thread starts, so
    // that thread pushes on the right channel.
    const bool known = fake.dispatch(std::move(request));
    // After the reply: close the channel from elsewhere, a little later.
    closer = std::thread([&] {
      // Not needed for the outcome: the pause only gives a run that does
      // not wait for the channel the time to return too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Set before the push, because the push may let the run return at once and the flag is read
      // right after that.
      closed = true;
      sequence.pushed(channel_message(fake.channel, R"({"type":"closed"})"));
    });
    return known;
  };
  EXPECT_EQ(sequence.run(dispatch, steps_of({"open"}), std::nullopt), 0);
  EXPECT_TRUE(closed.load());
  // The thread uses local variables by reference, so it has to end before they do.
  closer.join();
}

TEST(CommandSequence, AFailureDoesNotStopTheLaterCommandsButFailsTheRun) {
  Lines out;
  CommandSequence sequence(out.print());
  FakeCommands fake(sequence);
  // The channel of the command that failed does not hold the run: without
  // a deadline it would wait for ever.
  const int status = sequence.run(
      fake.dispatcher(), steps_of({"fail", "open_and_fail", "good", "nosuch"}), std::nullopt);
  // One failed step is enough for status 1, even though "good" succeeded after two failures.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.get(), (std::vector<std::string>{
                           R"(error "it failed")",
                           R"(error "cannot start")",
                           "ok true",
                           R"(error "command nosuch not found")",
                       }));
  // The unknown name was offered to the dispatcher too, so its error comes from the refusal and
  // not from a check beforehand.
  EXPECT_EQ(fake.dispatched, (std::vector<std::string>{"fail", "open_and_fail", "good", "nosuch"}));
}

// A reply that tells of its own failure fails the run as an error does: a
// tool run that did not succeed, a clean-up with a failed step (alone, or
// first beside the settings). Replies that merely hold such words succeed.
TEST(CommandSequence, AReplyThatTellsOfItsFailureFailsTheRun) {
  struct Case {
    const char* reply;
    int status;
  };
  // "ok" counts when it is false at the top of the reply, as in the first row; deeper down, or as
  // a plain list item, it does not. A filled "failed" counts in the two rows where "done" stands
  // beside it, once inside the first item of a list. The row with a filled "failed" but no "done"
  // succeeds, and so does an empty "failed".
  const Case cases[] = {
      {R"({"host":"claude","ok":false,"message":"The install did not finish."})", 1},
      {R"({"host":"claude","ok":true,"message":"Claude Code is now 2.1.3."})", 0},
      {R"({"done":["Deleted /h/.config/x."],"failed":["Cannot delete /h/.cache/x."]})", 1},
      {R"([{"done":[],"failed":["Cannot move /h/harness to the Trash."]},{"theme":"system"}])", 1},
      {R"({"done":["Deleted /h/.config/x."],"failed":[]})", 0},
      {R"({"harness":{"sync":{"ok":false}},"failed":["a finding's title"]})", 0},
      {R"(["ok",false])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Lines out;
    CommandSequence sequence(out.print());
    // Answers with the reply of the row whatever the command name, so only the reply decides the
    // status.
    auto dispatch = [&](CommandRequest request) {
      request.responder->reply_ok(c.reply);
      return true;
    };
    EXPECT_EQ(sequence.run(dispatch, steps_of({"reply"}), std::nullopt), c.status);
    // The line still starts with "ok" when the run fails: the command did answer, and only the
    // status tells of the failure.
    EXPECT_EQ(out.get(), std::vector<std::string>{std::string("ok ") + c.reply});
  }
}

TEST(CommandSequence, TheDeadlineBoundsTheWholeRun) {
  {
    // A command that never answers: its time is up, nothing after it runs,
    // and its late answer prints nothing.
    Lines out;
    CommandSequence sequence(out.print());
    FakeCommands fake(sequence);
    // The deadline is one point in time for all the steps, not an allowance for each. "good"
    // answers at once, "silent" uses up what is left of the 50 milliseconds, and the third step is
    // never dispatched.
    const int status = sequence.run(fake.dispatcher(), steps_of({"good", "silent", "good"}),
                                    Clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.dispatched, (std::vector<std::string>{"good", "silent"}));
    ASSERT_NE(fake.held, nullptr);
    // The responder must still accept a reply after run() has returned.
    fake.held->reply_ok("late");
    // The command's work goes on after the run gave up on it; what it
    // pushes then never stands after the final error line.
    PushedMessage event;
    event.name = "scan-started";
    event.payload = "null";
    sequence.pushed(event);
    sequence.pushed(channel_message(1, R"({"type":"closed"})"));
    EXPECT_EQ(out.get(), (std::vector<std::string>{
                             "ok true",
                             R"(error "no reply within the --wait time")",
                         }));
  }
  {
    // A channel still open when the time is up is left: the commands
    // succeeded.
    Lines out;
    CommandSequence sequence(out.print());
    FakeCommands fake(sequence);
    // Nothing closes the channel, so the run lasts until the deadline and then returns 0, since
    // both commands had replied.
    EXPECT_EQ(sequence.run(fake.dispatcher(), steps_of({"open", "send"}),
                           Clock::now() + std::chrono::milliseconds(50)),
              0);
    // The reply to open, the data on the channel and the reply to send; giving up on the channel
    // adds no error line.
    EXPECT_EQ(out.get().size(), 3u);
  }
}

TEST(CommandSequence, APreparatoryStepPrintsOnlyItsFailure) {
  std::vector<SequenceStep> steps = steps_of({"good", "good"});
  // Two commands succeed but one line is printed, because the reply of the preparatory one is held
  // back.
  steps[0].preparatory = true;
  Lines out;
  CommandSequence sequence(out.print());
  FakeCommands fake(sequence);
  EXPECT_EQ(sequence.run(fake.dispatcher(), steps, std::nullopt), 0);
  EXPECT_EQ(out.get(), std::vector<std::string>{"ok true"});

  steps = steps_of({"fail", "good"});
  steps[0].preparatory = true;
  Lines failed;
  CommandSequence again(failed.print());
  FakeCommands fake_again(again);
  EXPECT_EQ(again.run(fake_again.dispatcher(), steps, std::nullopt), 1);
  EXPECT_EQ(failed.get(), std::vector<std::string>{R"(error "it failed")"});
  // Unlike an ordinary failure, a failed preparatory step ends the run: "good" is never
  // dispatched.
  EXPECT_EQ(fake_again.dispatched, std::vector<std::string>{"fail"});
}

}  // namespace
}  // namespace velorin
