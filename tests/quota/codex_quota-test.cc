#include "quota/codex_quota.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quota/print.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;

// A broken literal is reported with EXPECT rather than ASSERT, because ASSERT returns without a
// value and cannot be used in a function that returns one. The caller then goes on with a default
// Value.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// The provider is "codex" for every bucket, even one named "zeta"; the bucket shows only in the id
// and the label.
QuotaWindow codex(std::string id, std::string label, double used,
                  std::optional<std::int64_t> resets_at, std::optional<std::uint64_t> minutes) {
  return QuotaWindow{"codex", std::move(id), std::move(label), used, resets_at, minutes};
}

TEST(CodexRateLimitsTest, BucketsBecomeWindows) {
  struct Case {
    const char* what;
    std::string result;
    std::vector<QuotaWindow> windows;
  };
  // An id is the bucket's limitId, or its map key when limitId is absent or empty, then the
  // minutes: key "alpha" with limitId "pro" and 4320 minutes gives "pro:4320m". Two windows of
  // equal length would collide, so both get a -primary or -secondary suffix. The label prefers
  // limitName and uses the largest unit that divides evenly: 4320 / 1440 is "3 days", while 90
  // stays "90 min". The single rateLimits bucket counts only when the map is absent, null or
  // empty, so the 99 % one is ignored. Out-of-range values such as 150, -3 and -5 pass through
  // unclamped.
  const std::vector<Case> cases = {
      {"neither member", "{}", {}},
      {"both null", R"({"rateLimitsByLimitId":null,"rateLimits":null})", {}},
      {"two windows of the same length",
       R"({"rateLimitsByLimitId":{},"rateLimits":{"primary":{"usedPercent":150,"windowDurationMins":300,"resetsAt":-5},)"
       R"("secondary":{"usedPercent":-3,"windowDurationMins":300}}})",
       {codex("codex:300m-primary", "codex · 5 hours", 150, -5, 300),
        codex("codex:300m-secondary", "codex · 5 hours", -3, std::nullopt, 300)}},
      {"five hours and a week",
       R"({"rateLimits":{"primary":{"usedPercent":42,"windowDurationMins":300,"resetsAt":1800000000},)"
       R"("secondary":{"usedPercent":7.5,"windowDurationMins":10080,"resetsAt":null}}})",
       {codex("codex:300m", "codex · 5 hours", 42, 1800000000, 300),
        codex("codex:10080m", "codex · 1 week", 7.5, std::nullopt, 10080)}},
      {"no duration: the window's own name",
       R"({"rateLimits":{"primary":{"usedPercent":1},"secondary":null}})",
       {codex("codex:primary", "codex · primary", 1, std::nullopt, std::nullopt)}},
      {"a duration beside one that cannot be noted",
       R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":300},"secondary":{"usedPercent":2}}})",
       {codex("codex:300m", "codex · 5 hours", 1, std::nullopt, 300),
        codex("codex:secondary", "codex · secondary", 2, std::nullopt, std::nullopt)}},
      {"buckets by limit id, in their order",
       R"({"rateLimitsByLimitId":{"zeta":{"limitId":"","secondary":{"usedPercent":1,"windowDurationMins":20160}},)"
       R"("alpha":{"limitId":"pro","limitName":"Codex Pro","primary":{"usedPercent":2,"windowDurationMins":4320}}},)"
       R"("rateLimits":{"primary":{"usedPercent":99}}})",
       {codex("zeta:20160m", "zeta · 2 weeks", 1, std::nullopt, 20160),
        codex("pro:4320m", "Codex Pro · 3 days", 2, std::nullopt, 4320)}},
      {"the duration texts",
       R"({"rateLimitsByLimitId":{"a":{"primary":{"usedPercent":0,"windowDurationMins":90},"secondary":{"usedPercent":0,"windowDurationMins":0}},)"
       R"("b":{"primary":{"usedPercent":0,"windowDurationMins":60},"secondary":{"usedPercent":0,"windowDurationMins":1440}},)"
       R"("c":{"primary":{"usedPercent":0,"windowDurationMins":120},"secondary":{"usedPercent":0,"windowDurationMins":10080}}}})",
       {codex("a:90m", "a · 90 min", 0, std::nullopt, 90),
        codex("a:0m", "a · 0 min", 0, std::nullopt, 0),
        codex("b:60m", "b · 1 hour", 0, std::nullopt, 60),
        codex("b:1440m", "b · 1 day", 0, std::nullopt, 1440),
        codex("c:120m", "c · 2 hours", 0, std::nullopt, 120),
        codex("c:10080m", "c · 1 week", 0, std::nullopt, 10080)}},
  };
  for (const Case& c : cases) {
    auto windows = parse_codex_rate_limits(parsed(c.result));
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(windows.ok()) << c.what << ": " << windows.error();
    // Comparing whole vectors also pins the order: buckets as they stand in the JSON, primary
    // before secondary.
    EXPECT_EQ(*windows, c.windows) << c.what;
  }
}

TEST(CodexRateLimitsTest, Failures) {
  struct Case {
    std::string result;
    std::string error;
  };
  // An absent, a null and a non-numeric usedPercent share this one message; usage is the one
  // member a window cannot do without.
  const std::string kUsage = "Codex rate limit window has no valid usage";
  const std::string kDuration = "Invalid Codex rate limit duration";
  const std::string kReset = "Invalid Codex rate limit reset time";
  // Wraps one window's JSON as the primary of the single bucket, so a case below spells out just
  // the part that is wrong.
  auto primary = [](const std::string& window) {
    return R"({"rateLimits":{"primary":)" + window + "}}";
  };
  // Null is judged by its place: as the whole result or as usedPercent it is an error, while the
  // table above accepts it for a bucket, a window or resetsAt. A duration of -1 is refused
  // although 0 is valid. The reset time 9223372036854775808 is one more than a signed 64-bit
  // integer can hold, so it has to be rejected rather than wrapped or rounded.
  const std::vector<Case> cases = {
      {"null", "Invalid Codex rate limits response"},
      {"[]", "Invalid Codex rate limits response"},
      {R"({"rateLimitsByLimitId":[]})", "Invalid Codex rate limit buckets"},
      {R"({"rateLimitsByLimitId":"codex"})", "Invalid Codex rate limit buckets"},
      {R"({"rateLimitsByLimitId":{"a":5}})", "Invalid Codex rate limit bucket"},
      {R"({"rateLimits":true})", "Invalid Codex rate limit bucket"},
      {primary("5"), "Invalid Codex rate limit window"},
      {primary("{}"), kUsage},
      {primary(R"({"usedPercent":"x"})"), kUsage},
      {primary(R"({"usedPercent":null})"), kUsage},
      {primary(R"({"usedPercent":1,"windowDurationMins":-1})"), kDuration},
      {primary(R"({"usedPercent":1,"windowDurationMins":1.5})"), kDuration},
      {primary(R"({"usedPercent":1,"windowDurationMins":"300"})"), kDuration},
      {primary(R"({"usedPercent":1,"resetsAt":1.5})"), kReset},
      {primary(R"({"usedPercent":1,"resetsAt":9223372036854775808})"), kReset},
      {primary(R"({"usedPercent":1,"resetsAt":"1800000000"})"), kReset},
      // The first failure discards the windows read before it.
      {R"({"rateLimitsByLimitId":{"a":{"primary":{"usedPercent":1}},"b":{"secondary":[]}}})",
       "Invalid Codex rate limit window"},
  };
  for (const Case& c : cases) {
    auto windows = parse_codex_rate_limits(parsed(c.result));
    ASSERT_FALSE(windows.ok()) << c.result;
    EXPECT_EQ(windows.error(), c.error) << c.result;
  }
}

TEST(CodexAccountTest, AccountResults) {
  // With both optionals empty a case expects success without an account, which is different from
  // an error.
  struct Case {
    std::string result;
    std::optional<QuotaAccount> account;
    std::optional<std::string> error;
  };
  // A result without a usable account member, even null or an array, means nobody is signed in and
  // is no failure. Once the member is there and not null, its shape is checked: a string in place
  // of the object, or a number as email, is an error. An empty object still counts as an account,
  // with both details unset.
  const std::vector<Case> cases = {
      {"null", std::nullopt, std::nullopt},
      {"[]", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {R"({"account":null})", std::nullopt, std::nullopt},
      {R"({"account":{}})", QuotaAccount{"codex", std::nullopt, std::nullopt}, std::nullopt},
      {R"({"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"}})",
       QuotaAccount{"codex", "me@example.com", "plus"}, std::nullopt},
      {R"({"account":{"email":null,"planType":"pro"}})", QuotaAccount{"codex", std::nullopt, "pro"},
       std::nullopt},
      {R"({"account":{"email":5}})", std::nullopt, "Invalid Codex account email"},
      {R"({"account":{"email":"a","planType":true}})", std::nullopt,
       "Invalid Codex account planType"},
      {R"({"account":"me"})", std::nullopt, "Invalid Codex account response"},
  };
  for (const Case& c : cases) {
    auto account = parse_codex_account(parsed(c.result));
    if (c.error) {
      ASSERT_FALSE(account.ok()) << c.result;
      EXPECT_EQ(account.error(), *c.error) << c.result;
    } else {
      ASSERT_TRUE(account.ok()) << c.result << ": " << account.error();
      // The dereference unwraps only the outer result; what is compared is an optional account, so
      // an expected nullopt matches "no account".
      EXPECT_EQ(*account, c.account) << c.result;
    }
  }
}

TEST(CodexRpcTest, MessagesAreCompactLines) {
  // The order matters to the fixture below, which addresses these messages by index 0 to 3. The
  // second has no id because it is a notification and gets no answer; ids 1, 2 and 3 are the ones
  // the scripted answers must repeat. Each message carries its own newline, as the server reads
  // line by line.
  const std::vector<std::string> expected = {
      "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"velorin\","
      "\"title\":\"Velorin\",\"version\":\"0.18.0\"}}}\n",
      "{\"method\":\"initialized\",\"params\":{}}\n",
      "{\"id\":2,\"method\":\"account/rateLimits/read\"}\n",
      "{\"id\":3,\"method\":\"account/read\",\"params\":{}}\n",
  };
  EXPECT_EQ(codex_rpc_messages(), expected);
}

// Iterating the directory opens a descriptor of its own, which is counted too. It adds the same
// one to every call, so two counts can be compared, but a single count is one too high.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The fake agent plays the Codex app-server. Every scenario checks the
// client's lines as they arrive.
class CodexReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = tools_.install_copy("codex", ".local/bin");
    const auto messages = codex_rpc_messages();
    for (const std::string& m : messages) {
      std::string escaped;
      // A raw newline would end the script line early, so it is written as a backslash and an n.
      // The real newline added after it ends the action.
      for (char c : m) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
      expect_.push_back("expect-line " + escaped + "\n");
    }
  }

  // The app-server run answers with these actions.
  void serve(const std::string& actions) {
    // The whole command line is spelled out here instead of being built from
    // codex_app_server_arguments(), so a changed argument there does not silently change the
    // script with it.
    tools_.scenario(
        "when codex -c approval_policy=never -c features.plugins=false -s read-only -a never "
        "app-server\n" +
        actions);
  }

  // The usual opening: the client's initialize, answered.
  std::string opening() const {
    // Ends once the client has asked for the limits, so each test supplies the answer to id 2
    // itself. The account request, expect_[3], is left out because it comes only after that
    // answer; scripts that get so far add it themselves.
    return expect_[0] + "stdout {\"id\":1,\"result\":{\"userAgent\":\"codex/0.50\"}}\\n\n" +
           expect_[1] + expect_[2];
  }

  // One reading; afterwards no child and no descriptor of it may be left.
  QuotaReadResult read(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    // Taken before the client opens its pipes, so that a descriptor it forgets to close shows up
    // as a difference afterwards.
    const std::size_t before = open_descriptors();
    QuotaReadResult result = read_codex_quota(timeout);
    EXPECT_EQ(open_descriptors(), before);
    for (const auto& run : tools_.runs()) {
      // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
      // was never waited for still exists as a zombie and would make this return 0, so the check
      // proves the child was reaped as well as ended. The errno comparison has to follow directly,
      // before another call can change it.
      EXPECT_EQ(::kill(run.pid, 0), -1) << "the app-server was left running";
      EXPECT_EQ(errno, ESRCH);
    }
    return result;
  }

  FakeToolHome tools_;
  fs::path program_;
  // One expect-line action per client message, in sending order: 0 initialize, 1 initialized, 2
  // the limits request, 3 the account request.
  std::vector<std::string> expect_;
};

TEST_F(CodexReaderTest, ConversationWithNoiseInBetween) {
  // Everything before the real answer has to be skipped: a notification, an unknown id, the id as
  // a string, the id as 2.0, and an array. The two near misses carry a null result, so taking
  // either for the answer would fail the reading with an invalid limits response. The real answer
  // has a null error, which does not count as one, and ends in a carriage return and newline.
  serve(
      opening() +
      "stdout {\"method\":\"account/updated\",\"params\":{}}\\n\n"
      "stdout {\"id\":7,\"result\":{}}\\n\n"
      "stdout {\"id\":\"2\",\"result\":null}\\n\n"
      "stdout {\"id\":2.0,\"result\":null}\\n\n"
      "stdout [1,2]\\n\n"
      "stdout {\"id\":2,\"error\":null,\"result\":{\"rateLimitsByLimitId\":{\"codex\":{"
      "\"limitId\":\"codex\",\"primary\":{\"usedPercent\":42,\"windowDurationMins\":300,"
      "\"resetsAt\":1800000000},\"secondary\":{\"usedPercent\":7.5,\"windowDurationMins\":10080,"
      "\"resetsAt\":1800500000}}}}}\\r\\n\n" +
      expect_[3] +
      "stdout {\"id\":3,\"result\":{\"account\":{\"type\":\"chatgpt\",\"email\":\"me@example.com\","
      "\"planType\":\"plus\"},\"requiresOpenaiAuth\":true}}\\n\n"
      // A server that stays after the conversation is ended all the same.
      "sleep 30\n");
  auto reading = read();
  ASSERT_TRUE(reading.ok()) << reading.error();
  EXPECT_EQ(
      reading->windows,
      (std::vector<QuotaWindow>{codex("codex:300m", "codex · 5 hours", 42, 1800000000, 300),
                                codex("codex:10080m", "codex · 1 week", 7.5, 1800500000, 10080)}));
  EXPECT_EQ(reading->account, (QuotaAccount{"codex", "me@example.com", "plus"}));

  auto runs = tools_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, codex_app_server_arguments());
  std::string all;
  for (const std::string& m : codex_rpc_messages()) all += m;
  // Equality with the joined messages shows that the client sent them in order and wrote nothing
  // else.
  EXPECT_EQ(runs[0].stdin_bytes, all);
}

TEST_F(CodexReaderTest, LinesAtTheSizeLimit) {
  const std::string response = R"({"id":2,"result":{"rateLimits":{"primary":{"usedPercent":1}}}})";
  // Builds one line of exactly `total` bytes, newline included. The response is 62 bytes, so for
  // 1'048'576 the padding is 1'048'576 - 62 - 1 = 1'048'513, and the last byte is the newline.
  auto padded = [&](std::size_t total) {
    return "stdout " + response + "\nstdout-repeat " + std::to_string(total - response.size() - 1) +
           " \\s\nstdout \\n\n";
  };
  const std::string account = expect_[3] + "stdout {\"id\":3,\"result\":{\"account\":null}}\\n\n";

  // The largest line that is accepted: the limit of 1'048'576 bytes counts the newline.
  serve(opening() + padded(1'048'576) + account);
  auto fits = read();
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->windows, (std::vector<QuotaWindow>{codex("codex:primary", "codex · primary", 1,
                                                           std::nullopt, std::nullopt)}));
  EXPECT_EQ(fits->account, std::nullopt);

  // One more byte of padding around the same valid JSON is refused, so the length alone decides.
  serve(opening() + padded(1'048'577) + account);
  auto over = read();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Invalid or oversized Codex app-server response");
}

TEST_F(CodexReaderTest, ConversationFailures) {
  struct Case {
    const char* what;
    std::string after_opening;  // the server's side once the client asked for the limits
    std::string error;
  };
  const std::string account_null = expect_[3] + "stdout {\"id\":3,\"result\":null}\\n\n";
  // How the output ends matters: after complete lines the server "closed before responding", but a
  // cut-off last line is an invalid response, even if a newline would have made it valid JSON. An
  // error's code is shown only when it is an integer, so -32601 appears while 1.5 and a plain
  // string give the bare message. In the null-limits case the account exchange is scripted too,
  // and the limits' error is still the one reported.
  const std::vector<Case> cases = {
      {"ids of the wrong type, then the end",
       "stdout {\"id\":\"2\",\"result\":{}}\\n{\"id\":2.0,\"result\":{}}\\n\nexit 0\n",
       "Codex app-server closed before responding"},
      {"the end after an unrelated line", "stdout {\"method\":\"x\"}\\n\nclose-stdout\nsleep 30\n",
       "Codex app-server closed before responding"},
      {"a partial last line", "stdout {\"id\":2,\"result\":{}\nexit 0\n",
       "Invalid or oversized Codex app-server response"},
      {"an empty line", "stdout \\n\nsleep 30\n", "Invalid Codex app-server JSON"},
      {"a line that is not JSON", "stdout {\"id\":2,\\n\nsleep 30\n",
       "Invalid Codex app-server JSON"},
      {"an error with a code",
       "stdout {\"id\":2,\"error\":{\"code\":-32601,\"message\":\"unknown method\"}}\\n\nsleep "
       "30\n",
       "Codex app-server request failed (code -32601)"},
      {"an error with a fractional code",
       "stdout {\"id\":2,\"error\":{\"code\":1.5}}\\n\nsleep 30\n",
       "Codex app-server request failed"},
      {"an error without a code", "stdout {\"id\":2,\"error\":\"busy\"}\\n\nsleep 30\n",
       "Codex app-server request failed"},
      {"no result", "stdout {\"id\":2}\\n\nsleep 30\n", "Codex app-server response has no result"},
      {"null limits", "stdout {\"id\":2,\"result\":null}\\n\n" + account_null,
       "Invalid Codex rate limits response"},
      {"a bad account after good limits",
       "stdout {\"id\":2,\"result\":{}}\\n\n" + expect_[3] +
           "stdout {\"id\":3,\"result\":{\"account\":{\"email\":5}}}\\n\nsleep 30\n",
       "Invalid Codex account email"},
  };
  for (const Case& c : cases) {
    serve(opening() + c.after_opening);
    auto reading = read();
    ASSERT_FALSE(reading.ok()) << c.what;
    EXPECT_EQ(reading.error(), c.error) << c.what;
  }

  // A null account result is no account and no error.
  serve(opening() + "stdout {\"id\":2,\"result\":{}}\\n\n" + account_null);
  auto reading = read();
  ASSERT_TRUE(reading.ok()) << reading.error();
  // An empty limits object is a valid answer with zero windows, unlike the null limits in the
  // table above.
  EXPECT_TRUE(reading->windows.empty());
  EXPECT_EQ(reading->account, std::nullopt);
}

TEST_F(CodexReaderTest, AServerThatNeverAnswersTimesOut) {
  const std::vector<std::string> silent = {
      // Reads the request and says nothing.
      expect_[0] + "sleep 60\n",
      // Leaves a grandchild that holds standard output open after the
      // server itself is killed.
      expect_[0] + "spawn-sleeper 60\nsleep 60\n",
  };
  for (const std::string& actions : silent) {
    serve(actions);
    // The steady clock is not moved by changes to the system time, which could otherwise break
    // either bound below.
    const auto started = std::chrono::steady_clock::now();
    auto reading = read(std::chrono::milliseconds(700));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reading.ok());
    EXPECT_EQ(reading.error(), "Codex app-server timed out");
    // The lower bound shows that the client waited out its 700 ms instead of giving up early. The
    // upper one is half of the 60 s sleeps, so a client that waits for the server to exit, or for
    // the grandchild to close standard output, fails it.
    EXPECT_GE(took, std::chrono::milliseconds(700));
    EXPECT_LT(took, std::chrono::seconds(30));
    // The grandchildren are not covered by the checks in read(), which look at the server's own
    // pid, so they are ended here instead of sleeping on after the test.
    for (const auto& run : tools_.runs()) {
      for (pid_t sleeper : run.sleepers) ::kill(sleeper, SIGKILL);
    }
  }
}

TEST(CodexReaderSetupTest, ToolMissingOrNotStartable) {
  // A plain test with its own home, because the fixture's SetUp would already have installed a
  // codex there.
  FakeToolHome tools;
  auto missing = read_codex_quota();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Codex CLI not found");

  // A file of that name that cannot be run.
  testing::write_file(tools.home() / ".local/bin/codex", "not a program");
  // The lookup now finds the file and the start fails instead, so the error changes from "not
  // found" to the system's reason, EACCES (13).
  auto refused = read_codex_quota();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Cannot start Codex app-server: Permission denied (os error 13)");
}

}  // namespace
}  // namespace velorin
