// Frames drawn from a generator of their own, served a batch to a session.
// After each session: one answer per frame, each {"id", "envelope"} with a
// whole envelope; a request of a page that may not call answered 1510 (or a
// bad-input status) with its id; no program created; the ledger as before.
#include "host/runs/DoorHostileInput.h"

#include "host/accounting/Interception.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/DoorLibrary.h"
#include "host/runs/DoorAnswer.h"
#include "host/runs/EnvelopeCheck.h"
#include "host/runs/RunSupport.h"
#include "host/util/HostText.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace nphost {
namespace {

// `first` is the index of the first frame drawn and `batch` is the number of frames served in one
// session. The seed is replaced by the clock in ParseOptions unless --seed is given.
struct Options {
  uint64_t seed = 0;
  long frames = 100000;
  long first = 0;
  long batch = 50;
  bool verbose = false;
};

// Every option except --verbose takes the next argument as a number read with strtoull. A --batch
// value of 0 falls through to the unknown-option error.
bool ParseOptions(const std::vector<std::string> &args, Options &options,
                  std::string &error) {
  options.seed = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    // A valued option in the last position has no value to take and is reported as unknown.
    if (i + 1 >= args.size()) {
      error = "unknown door random-driver option " + arg;
      return false;
    }
    const std::string value = args[++i];
    const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
    if (arg == "--seed")
      options.seed = number;
    else if (arg == "--frames")
      options.frames = static_cast<long>(number);
    else if (arg == "--first")
      options.first = static_cast<long>(number);
    else if (arg == "--batch" && number > 0)
      options.batch = static_cast<long>(number);
    else {
      error = "unknown door random-driver option " + arg;
      return false;
    }
  }
  return true;
}

// What a frame was made as, and so what its answer may be.
struct Drawn {
  std::string frame;    // length and bytes
  bool request = false; // a well-formed request as drawn
  bool allowed = false; // ... from a page that may call
  std::string id;       // ... whose id, as compact JSON
};

// Each frame index gets its own generator, seeded from the run's seed and the index. So frame i is
// the same whichever batch or --first draws it, which is what the printed replay line relies on.
class Draw {
public:
  Draw(uint64_t seed, long index)
      : m_random(seed ^
                 (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(index + 1))) {}

  // From a draw of 0 to 99: 0–7 give random bytes, 8–9 give deep nesting, and 10 gives an empty
  // payload. On 11, one time in five gives an oversized payload. Every other value gives a
  // request: 11 to 44 mutate it and mark it as no longer a request, and 45 to 99 leave it intact.
  // For example, 30 gives a mutated request.
  Drawn Frame() {
    const unsigned kind = Below(100);
    if (kind < 8)
      return Raw(Bytes(Below(200)));
    if (kind < 10)
      return Raw(Nesting());
    if (kind < 11)
      return Raw(std::string());
    // The run of brackets is at least 512 KiB plus one byte long and at most 100,000 bytes longer
    // than that.
    if (kind == 11 && Below(5) == 0)
      return Raw(std::string(512 * 1024 + 1 + Below(100000), '['));
    Drawn drawn = Request();
    if (kind < 45) {
      drawn.frame = Mutated(drawn.frame);
      drawn.request = false;
    }
    // Only requests are wrapped here. The raw payloads are wrapped in Raw.
    drawn.frame = nphost::Frame(drawn.frame);
    return drawn;
  }

private:
  unsigned Below(unsigned n) { return static_cast<unsigned>(m_random() % n); }

  Drawn Raw(const std::string &payload) {
    Drawn drawn;
    drawn.frame = nphost::Frame(payload);
    return drawn;
  }

  std::string Bytes(unsigned count) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i)
      bytes += static_cast<char>(Below(256));
    return bytes;
  }

  // Opens 1 to 50,000 arrays or objects and never closes them.
  std::string Nesting() {
    const unsigned depth = 1 + Below(50000);
    const char *open = Below(2) ? "[" : "{\"a\":";
    std::string text;
    for (unsigned i = 0; i < depth; ++i)
      text += open;
    return text;
  }

  // Joins 0 to 11 randomly picked pieces, used exactly as written, into one quoted JSON string.
  std::string Text() {
    static const char *const pieces[] = {"a",
                                         "\\u0000",
                                         "\\ud800",
                                         "\\udc00",
                                         "\\ud83d\\ude00",
                                         "\\\"",
                                         "\\\\",
                                         "\xC3\xA9",
                                         "\xFF",
                                         "\xED\xA0\x80",
                                         "C:\\\\Windows\\\\",
                                         "COM1",
                                         "\\\\\\\\server\\\\share",
                                         " ",
                                         "\\n",
                                         "\xE2\x80\xA8",
                                         "%s"};
    std::string text;
    const unsigned count = Below(12);
    for (unsigned i = 0; i < count; ++i)
      text += pieces[Below(sizeof pieces / sizeof pieces[0])];
    return "\"" + text + "\"";
  }

  std::string Value(unsigned depth) {
    // Past depth 6, only cases 0–6 can be picked, so no further arrays or objects are made and
    // recursion stays bounded. Text is picked in three of the cases.
    switch (Below(depth > 6 ? 7 : 9)) {
    case 0:
      return Text();
    case 1: {
      static const char *const numbers[] = {"0",
                                            "-0",
                                            "1",
                                            "1.5",
                                            "1e400",
                                            "-1e400",
                                            "1e-400",
                                            "18446744073709551616",
                                            "-9223372036854775809",
                                            "123456789"};
      return numbers[Below(sizeof numbers / sizeof numbers[0])];
    }
    case 2:
      return "true";
    case 3:
      return "false";
    case 4:
      return "null";
    case 5:
    case 6:
      return Text();
    case 7: {
      std::string array = "[";
      for (unsigned i = 0, n = Below(4); i < n; ++i)
        array += (i ? "," : "") + Value(depth + 1);
      return array + "]";
    }
    default: {
      std::string object = "{";
      for (unsigned i = 0, n = Below(4); i < n; ++i)
        object += (i ? "," : "") + Text() + ":" + Value(depth + 1);
      return object + "}";
    }
    }
  }

  // Origins and methods are placed between quotes with no escaping. ExecuteProcess is listed
  // twice, so it is picked twice as often as the other methods.
  Drawn Request() {
    static const char *const allowedOrigins[] = {"https://palomir.test",
                                                 "https://x.palomir.test",
                                                 "https://A.B.Palomir.Test"};
    static const char *const refusedOrigins[] = {
        "https://evil.example",
        "null",
        "",
        "https://palomir.test.evil.example",
        "http://palomir.test",
        "https://palomir.test:443",
        "https://palomir.test/",
        "https://palomir.test.",
        "https://*.palomir.test",
        "https://user@palomir.test",
        "file://",
        "https://evilpalomir.test"};
    static const char *const methods[] = {"GetMachineID",   "ExecuteProcess",
                                          "ExecuteProcess", "getMachineID",
                                          "valueOf",        "",
                                          "ExecuteProcess "};
    Drawn drawn;
    drawn.request = true;
    // The machine identifier costs the platform's WMI queries: drawn seldom.
    drawn.allowed = Below(10) == 0;
    const std::string origin =
        drawn.allowed ? allowedOrigins[Below(3)]
                      : refusedOrigins[Below(sizeof refusedOrigins /
                                             sizeof refusedOrigins[0])];
    std::string method = methods[Below(sizeof methods / sizeof methods[0])];
    // Three times in four, a GetMachineID request from a page that may call becomes an
    // ExecuteProcess request. That keeps the costly identifier calls rare.
    if (drawn.allowed && method == "GetMachineID" && Below(4) != 0)
      method = "ExecuteProcess";
    // The id is either a bare integer or a string such as "r42". Both forms match the compact text
    // that ParseDoorAnswer gives back.
    drawn.id = Below(2) ? std::to_string(Below(1000000))
                        : "\"r" + std::to_string(Below(1000000)) + "\"";
    std::string args = "[";
    for (unsigned i = 0, n = Below(5); i < n; ++i)
      args += (i ? "," : "") + Value(0);
    args += "]";
    drawn.frame = "{\"id\":" + drawn.id + ",\"origin\":\"" + origin +
                  "\",\"method\":\"" + method + "\",\"args\":" + args + "}";
    return drawn;
  }

  // Makes 1 to 3 edits, stopping early if the text becomes empty. Each edit overwrites a byte,
  // erases up to 8 bytes, inserts one punctuation or digit character, cuts the text at that point,
  // or inserts an extra origin or id member.
  std::string Mutated(std::string text) {
    for (unsigned n = 1 + Below(3); n > 0 && !text.empty(); --n) {
      const std::size_t at = Below(static_cast<unsigned>(text.size()));
      switch (Below(6)) {
      case 0:
        text[at] = static_cast<char>(Below(256));
        break;
      case 1:
        text.erase(at, 1 + Below(8));
        break;
      case 2:
        // The literal holds nine characters, so Below(9) picks any one of them.
        text.insert(at, 1, "{}[]\",:\\0"[Below(9)]);
        break;
      case 3:
        text.resize(at);
        break;
      case 4:
        text.insert(at, ",\"origin\":\"https://palomir.test\"");
        break;
      default:
        text.insert(at, ",\"id\":7");
        break;
      }
    }
    return text;
  }

  std::mt19937_64 m_random;
};

// What an answer to a well-formed request may carry.
std::string JudgeRequest(const Drawn &drawn, const DoorAnswer &answer,
                         const Envelope &envelope) {
  // The id comes first: it is read whatever follows it.
  if (answer.id != drawn.id)
    return "the id " + answer.id + ", not " + drawn.id;
  if (drawn.allowed && envelope.status == 1510)
    return "a page that may call was refused";
  // A refused page may get 1510, 9002 or 9003. Any other status, including 0, is a fault.
  if (!drawn.allowed && envelope.status != 1510 && envelope.status != 9002 &&
      envelope.status != 9003)
    return "a page that may not call was answered status " +
           std::to_string(envelope.status);
  return "";
}

// Every answer must parse and carry a whole envelope, and status 0 must carry identifier text. The
// id and origin rules apply only to requests left unmutated.
std::string Judge(const Drawn &drawn, const std::string &answerText) {
  DoorAnswer answer;
  std::string why;
  if (!ParseDoorAnswer(answerText, answer, why))
    return "not an answer (" + why + "): " + answerText;
  Envelope envelope;
  if (!ParseEnvelope(answer.envelope, envelope, why, Statuses::WithBadInput))
    return "not a whole envelope (" + why + "): " + answer.envelope;
  if (envelope.status == 0 && !IsMachineIdText(envelope.result))
    return "status 0 without an identifier: " + answer.envelope;
  return drawn.request ? JudgeRequest(drawn, answer, envelope) : "";
}

} // namespace

// Returns 3 for bad options and 4 when the door does not load. Otherwise it returns 2 if any fault
// was printed and 0 if none was.
int RunDoorHostileInput(const std::wstring &doorPath,
                        const std::vector<std::string> &args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    Print("nphost --door-hostile: " + error);
    return 3;
  }
  std::unique_ptr<DoorLibrary> door = DoorLibrary::Load(doorPath, error);
  if (!door) {
    Print("nphost --door-hostile: the door did not load: " + error);
    return 4;
  }
  Print("door hostile: seed " + std::to_string(options.seed) + ", frames " +
        std::to_string(options.first) + " to " +
        std::to_string(options.first + options.frames - 1));
  // The door's C runtime keeps blocks from its first exception on a thread.
  SettleExceptionHandling(*door, Frame("{}"));

  long faults = 0;
  const long end = options.first + options.frames;
  // The frames are served in batches. For example, first 0, 120 frames and batch 50 serve [0,50),
  // [50,100) and [100,120).
  for (long start = options.first; start < end; start += options.batch) {
    const long stop = start + options.batch < end ? start + options.batch : end;
    std::vector<Drawn> drawn;
    std::string input;
    for (long i = start; i < stop; ++i) {
      drawn.push_back(Draw(options.seed, i).Frame());
      input += drawn.back().frame;
      if (options.verbose)
        Print("frame " + std::to_string(i) + ": " +
              Utf8ForMessage(Widen(drawn.back().frame.substr(4, 300))));
    }
    // The ledger is read before the serve and compared after it, so anything the session holds on
    // to shows up as a change.
    const Ledger before = CurrentLedger();
    ResetCalls();
    std::string output;
    const int code = door->Serve(input, output, DevelopmentCaller());
    std::vector<std::string> what;
    if (code != 0)
      what.push_back("the session ended with " + std::to_string(code));
    // The creation count is read before the reset that follows clears it.
    if (CallCount("CreateProcessW") != 0)
      what.push_back("a program was created");
    ResetCalls();
    std::vector<std::string> answers;
    if (!SplitFrames(output, answers) || answers.size() != drawn.size())
      what.push_back(std::to_string(answers.size()) + " answers to " +
                     std::to_string(drawn.size()) + " frames");
    // When the counts differ, that is already recorded as a fault. Pairs are still judged up to
    // the shorter of the two lists.
    for (std::size_t i = 0; i < answers.size() && i < drawn.size(); ++i) {
      const std::string judged = Judge(drawn[i], answers[i]);
      if (!judged.empty())
        what.push_back("frame " + std::to_string(start + static_cast<long>(i)) +
                       ": " + judged);
    }
    if (CurrentLedger() != before)
      what.push_back("the ledger changed: " + DescribeLedger(CurrentLedger()) +
                     " (held: " + DescribeHeldResources() + ")");
    // Each finding counts as its own fault. The replay line serves the same frames in one session,
    // because every draw depends only on the seed and the frame index.
    for (const std::string &line : what) {
      ++faults;
      Print("FAULT in frames " + std::to_string(start) + "-" +
            std::to_string(stop - 1) + ": " + line + "\n  replay: nphost \"" +
            Utf8ForMessage(doorPath) + "\" --door-hostile --seed " +
            std::to_string(options.seed) + " --first " + std::to_string(start) +
            " --frames " + std::to_string(stop - start) + " --verbose");
    }
  }
  Print("door hostile: " + std::to_string(options.frames) + " frames, " +
        std::to_string(faults) + " faults");
  Print(faults ? "door hostile FAILED" : "door hostile passed");
  return faults ? 2 : 0;
}

} // namespace nphost
