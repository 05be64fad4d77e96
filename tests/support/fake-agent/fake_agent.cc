// A stand-in for the programs Velorin runs: claude, codex, omp, npm, bun,
// brew. It plays the one its argv[0] is named after (tests link or copy it
// under that name) and behaves as a scenario file says.
//
// Environment:
//   VELORIN_FAKE_SCENARIO  the scenario file (without one: record and exit 0)
//   VELORIN_FAKE_RECORD    a file every run appends its record to
//
// Scenario file: blank lines and lines starting with "#" are ignored. A rule
// starts with a "when" line naming the program ("*" for any) and the exact
// arguments; a last word "..." accepts any further arguments. The lines after
// it, up to the next "when", are the rule's actions, run in order. The first
// rule that matches is run; without one the program says so on standard error
// and exits with 64. Words and texts take the escapes \n \r \t \e (escape)
// \a (bell) \s (blank) \\ and \xHH.
//
//   when claude --version
//   stdout 2.1.3 (Claude Code)\n
//   exit 0
//
// Actions:
//   stdout TEXT / stderr TEXT      write the text
//   stdout-repeat N TEXT           write the text N times (also stderr-repeat)
//   read-stdin                     read standard input to its end and record it
//   print-env NAME                 write the variable's value and a line feed
//                                  ("<unset>" when it is not set)
//   sleep SECONDS                  sleep (fractions allowed)
//   spawn-sleeper SECONDS          leave a grandchild that sleeps while holding
//                                  standard output and standard error open
//   list-fds                       write the open file descriptors, blank-separated,
//                                  and a line feed
//   proc-status FIELD              write the value of a /proc/self/status field
//                                  (such as SigBlk) and a line feed
//   signal NUMBER                  end by that signal
//   exit CODE                      end with that code
// Interactive sessions (a JSON-RPC server such as codex app-server), see
// run_interactive_action below:
//   read-line                      read one line of standard input
//   expect-line TEXT               read one line; end with 67 unless it is TEXT
//   close-stdout                   close standard output
//
// Session actions (an agent in a terminal and the processes it leaves):
//   ignore-signal NUMBER           ignore that signal from now on
//   spawn-background SECONDS       start `sleep SECONDS` as a child and go on,
//                                  as a shell's "sleep SECONDS &" does
//   spawn-detached SECONDS LINGER  double fork: a child calls setsid and
//                                  starts `sleep SECONDS`, then stays LINGER
//                                  seconds and exits, leaving the sleep with
//                                  no parent in the session
//   spawn-late-detached DELAY SECONDS
//                                  as a shell's "(sleep DELAY; exec setsid
//                                  sleep SECONDS) &" run by a command that
//                                  exits at once: a child starts a grandchild
//                                  and exits; the grandchild stays DELAY
//                                  seconds in the session, then leads a
//                                  session of its own and becomes
//                                  `sleep SECONDS`
//   echo-input                     copy standard input to standard output
//                                  until it ends
//   wait-forever                   sleep until a signal ends the program
// Terminal input (an agent that shows the exact bytes its terminal sends):
//   hex-input                      set the terminal on standard input raw and
//                                  write each read as lower-case hex and
//                                  "\r\n" until the input ends; each read is
//                                  also recorded
//
// File actions (what an update leaves behind):
//   write-file PATH TEXT           replace the file PATH with TEXT (escapes
//                                  apply), as a package manager replaces the
//                                  tool it updates
// Unknown actions end the run with code 65 and a message, so a scenario
// never silently does less than it says.
//
// Record file, one line per fact, fields separated by tabs (tab, line feed
// and backslash inside a field are written \t, \n and \\):
//   run <pid> <cwd> <name> <arg>...
//   stdin <pid> <bytes>
//   sleeper <pid> <the grandchild's pid>
//   background <pid> <the sleep's pid>
//   detached <pid> <the setsid child's pid> <the sleep's pid>
//   late-detached <pid> <the grandchild's pid>
//   left-session <the grandchild's pid>   once it leads a session of its own
//   input <pid> <one read of hex-input, in hex>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void fail(int code, const std::string& message) {
  std::string line = "fake-agent: " + message + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(code);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'a':
        out += '\x07';
        break;
      case 's':
        out += ' ';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) fail(65, "bad \\x escape in scenario");
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        fail(65, std::string("unknown escape \\") + c + " in scenario");
    }
  }
  return out;
}

std::string record_field(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

void append_record(const std::string& line) {
  const char* file = std::getenv("VELORIN_FAKE_RECORD");
  if (file == nullptr || *file == '\0') return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fail(66, std::string("cannot open the record file ") + file);
  // One write per line, so that runs appending at once never mix their lines.
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(74);  // the reader went away
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string word;
  while (in >> word) words.push_back(unescape(word));
  return words;
}

struct Rule {
  std::vector<std::string> pattern;  // program name, then arguments
  std::vector<std::string> actions;
};

std::vector<Rule> read_scenario(const char* file) {
  std::ifstream in(file);
  if (!in) fail(66, std::string("cannot read the scenario ") + file);
  std::vector<Rule> rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("when ", 0) == 0) {
      rules.push_back(Rule{split_words(std::string_view(line).substr(5)), {}});
    } else if (rules.empty()) {
      fail(65, "an action before the first \"when\": " + line);
    } else {
      rules.back().actions.push_back(line);
    }
  }
  return rules;
}

bool matches(const Rule& rule, const std::string& name, const std::vector<std::string>& args) {
  if (rule.pattern.empty()) return false;
  if (rule.pattern[0] != "*" && rule.pattern[0] != name) return false;
  std::size_t i = 1;
  for (; i < rule.pattern.size(); ++i) {
    if (rule.pattern[i] == "..." && i + 1 == rule.pattern.size()) return true;
    if (i - 1 >= args.size() || args[i - 1] != rule.pattern[i]) return false;
  }
  return i - 1 == args.size();
}

// ---------------------------------------------------------------------------
// Interactive sessions: the program answers a client line by line, as the
// Codex app-server does on its standard input and output.
//
//   read-line          reads one line of standard input (up to and including
//                      its line feed, or to the end); the lines read so far
//                      are recorded together as the run's standard input
//   expect-line TEXT   reads one line the same way and ends the run with
//                      code 67 unless it is exactly TEXT (give its "\n")
//   close-stdout       closes standard output, so the client sees its end
//                      while the program goes on

std::string session_input;  // every line read so far

std::string read_input_line() {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line += c;
    if (c == '\n') break;
  }
  session_input += line;
  append_record("stdin\t" + std::to_string(getpid()) + "\t" + record_field(session_input) + "\n");
  return line;
}

bool run_interactive_action(const std::string& verb, const std::string& rest) {
  if (verb == "read-line") {
    read_input_line();
  } else if (verb == "expect-line") {
    const std::string line = read_input_line();
    if (line != unescape(rest)) fail(67, "expected the line " + rest + ", read " + line);
  } else if (verb == "close-stdout") {
    close(STDOUT_FILENO);
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Session actions: the processes an agent leaves behind in its terminal.

// Starts `sleep SECONDS` (from the PATH) in a child.
pid_t start_sleep(const std::string& seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) fail(71, "cannot fork the sleep");
  return pid;
}

bool run_session_action(const std::string& verb, const std::string& rest) {
  if (verb == "ignore-signal") {
    signal(std::atoi(rest.c_str()), SIG_IGN);
  } else if (verb == "spawn-background") {
    const pid_t sleep_pid = start_sleep(rest);
    append_record("background\t" + std::to_string(getpid()) + "\t" + std::to_string(sleep_pid) +
                  "\n");
  } else if (verb == "spawn-detached") {
    std::istringstream words(rest);
    std::string seconds;
    double linger = 0;
    words >> seconds >> linger;
    int report[2];
    if (pipe(report) != 0) fail(71, "cannot make a pipe");
    const pid_t middle = fork();
    if (middle == 0) {
      close(report[0]);
      setsid();
      const pid_t sleep_pid = start_sleep(seconds);
      write_all(report[1],
                std::string(reinterpret_cast<const char*>(&sleep_pid), sizeof sleep_pid));
      close(report[1]);
      std::this_thread::sleep_for(std::chrono::duration<double>(linger));
      _exit(0);
    }
    if (middle < 0) fail(71, "cannot fork");
    close(report[1]);
    pid_t sleep_pid = 0;
    if (read(report[0], &sleep_pid, sizeof sleep_pid) != sizeof sleep_pid) fail(71, "no sleep pid");
    close(report[0]);
    append_record("detached\t" + std::to_string(getpid()) + "\t" + std::to_string(middle) + "\t" +
                  std::to_string(sleep_pid) + "\n");
  } else if (verb == "spawn-late-detached") {
    std::istringstream words(rest);
    double delay = 0;
    std::string seconds;
    words >> delay >> seconds;
    int report[2];
    if (pipe(report) != 0) fail(71, "cannot make a pipe");
    const pid_t middle = fork();
    if (middle == 0) {
      close(report[0]);
      const pid_t late = fork();
      if (late == 0) {
        close(report[1]);
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        if (setsid() < 0) _exit(71);
        append_record("left-session\t" + std::to_string(getpid()) + "\n");
        execlp("sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      write_all(report[1], std::string(reinterpret_cast<const char*>(&late), sizeof late));
      _exit(0);
    }
    if (middle < 0) fail(71, "cannot fork");
    close(report[1]);
    pid_t late = 0;
    if (read(report[0], &late, sizeof late) != sizeof late) fail(71, "no pid of the late job");
    close(report[0]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    append_record("late-detached\t" + std::to_string(getpid()) + "\t" + std::to_string(late) +
                  "\n");
  } else if (verb == "echo-input") {
    char buffer[4096];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      write_all(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  } else if (verb == "wait-forever") {
    while (true) pause();
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Terminal input: raw mode, so every key's bytes arrive as they were sent
// (no line editing, no signals from Ctrl+C, no echo).

bool run_terminal_action(const std::string& verb, const std::string&) {
  if (verb != "hex-input") return false;
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  static const char digits[] = "0123456789abcdef";
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string hex;
    for (ssize_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(buffer[i]);
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    append_record("input\t" + std::to_string(getpid()) + "\t" + hex + "\n");
    write_all(STDOUT_FILENO, hex + "\r\n");
  }
  return true;
}

// File actions.

bool run_file_action(const std::string& verb, const std::string& rest) {
  if (verb == "write-file") {
    const std::size_t gap = rest.find(' ');
    const std::string file = rest.substr(0, gap);
    const std::string text = gap == std::string::npos ? "" : unescape(rest.substr(gap + 1));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail(73, "cannot write " + file);
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

void run_action(const std::string& line) {
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "stdout" || verb == "stderr") {
    write_all(verb == "stdout" ? STDOUT_FILENO : STDERR_FILENO, unescape(rest));
  } else if (verb == "stdout-repeat" || verb == "stderr-repeat") {
    const std::size_t gap = rest.find(' ');
    const long count = std::strtol(rest.substr(0, gap).c_str(), nullptr, 10);
    const std::string text = gap == std::string::npos ? "" : unescape(rest.substr(gap + 1));
    const int fd = verb == "stdout-repeat" ? STDOUT_FILENO : STDERR_FILENO;
    for (long i = 0; i < count; ++i) write_all(fd, text);
  } else if (verb == "read-stdin") {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    append_record("stdin\t" + std::to_string(getpid()) + "\t" + record_field(bytes) + "\n");
  } else if (verb == "print-env") {
    const char* value = std::getenv(rest.c_str());
    write_all(STDOUT_FILENO, std::string(value ? value : "<unset>") + "\n");
  } else if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(rest.c_str(), nullptr)));
  } else if (verb == "spawn-sleeper") {
    const double seconds = std::strtod(rest.c_str(), nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      _exit(0);
    }
    if (pid < 0) fail(71, "cannot fork the sleeper");
    append_record("sleeper\t" + std::to_string(getpid()) + "\t" + std::to_string(pid) + "\n");
  } else if (verb == "list-fds") {
    // The listing's own descriptor shows up too, the same in every run.
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      fds.push_back(std::atoi(entry.path().filename().c_str()));
    }
    std::sort(fds.begin(), fds.end());
    std::string list;
    for (int fd : fds) list += (list.empty() ? "" : " ") + std::to_string(fd);
    write_all(STDOUT_FILENO, list + "\n");
  } else if (verb == "proc-status") {
    std::ifstream status("/proc/self/status");
    std::string status_line;
    std::string value = "<missing>";
    while (std::getline(status, status_line)) {
      if (status_line.rfind(rest + ":", 0) == 0) {
        value = status_line.substr(rest.size() + 1);
        value.erase(0, value.find_first_not_of(" \t"));
      }
    }
    write_all(STDOUT_FILENO, value + "\n");
  } else if (verb == "signal") {
    const int number = std::atoi(rest.c_str());
    signal(number, SIG_DFL);
    raise(number);
    fail(70, "signal " + rest + " did not end the program");
  } else if (verb == "exit") {
    _exit(std::atoi(rest.c_str()));
  } else if (run_interactive_action(verb, rest) || run_session_action(verb, rest) ||
             run_terminal_action(verb, rest) || run_file_action(verb, rest)) {
    // done
  } else {
    fail(65, "unknown scenario action: " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "";
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  char cwd[4096];
  std::string folder = getcwd(cwd, sizeof cwd) ? cwd : "";
  std::string record =
      "run\t" + std::to_string(getpid()) + "\t" + record_field(folder) + "\t" + record_field(name);
  for (const std::string& arg : args) record += "\t" + record_field(arg);
  append_record(record + "\n");

  const char* scenario = std::getenv("VELORIN_FAKE_SCENARIO");
  if (scenario == nullptr || *scenario == '\0') return 0;
  for (const Rule& rule : read_scenario(scenario)) {
    if (!matches(rule, name, args)) continue;
    for (const std::string& action : rule.actions) run_action(action);
    return 0;
  }
  std::string call = name;
  for (const std::string& arg : args) call += " " + arg;
  fail(64, "no scenario rule for: " + call);
}
