// Hostile signatures: mutants of the genuine signed programs, made from a
// fixed seed, judged by the real check in process (JudgeProgram), by the
// check's own rules alone where the platform refused first, and, for a
// sample, through the built plug-in in the test browser, whose ledger sees
// every handle and block it took. Every mutant must be refused, but for the
// changes the check leaves free (SignatureMutants.h); none may crash, hang
// or leak. Each family prints its counts, by rule; a failure prints the
// command that judges its mutant alone.
//
// Options after GoogleTest's own: --seed N (default 20261213), --scale N
// (N times the mutants of each family), --only INDEX (that mutant alone,
// described, with --gtest_filter naming its family's test).
#include "tests/launcher/SignatureMutants.h"

#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "common/WinHandles.h"
#include "launcher/FileSigner.h"
#include "launcher/ProgramVerdict.h"
#include "tests/launcher/Scratch.h"
#include "tests/launcher/ScriptCall.h"
#include "tools/VerdictText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace launchtest;

struct Options {
  std::uint64_t seed = 20261213;
  std::size_t scale = 1;
  long long only = -1;
};
Options g_options;

// The mutants of each family in a run of scale 1: 2,900 in all, about 145 of
// them also through the plug-in.
std::size_t MutantsOf(MutantFamily family) {
  switch (family) {
  case MutantFamily::TableBytes:
  case MutantFamily::Lengths:
  case MutantFamily::Elements:
    return 600;
  case MutantFamily::Tags:
  case MutantFamily::Truncations:
  case MutantFamily::TableFields:
    return 300;
  case MutantFamily::Nesting:
    return 200;
  }
  return 0;
}

// One refused mutant in this many also goes through the plug-in.
constexpr std::size_t kHostedEvery = 20;

std::vector<std::wstring> ProgramsIn(const std::wstring &folder) {
  std::vector<std::wstring> paths;
  WIN32_FIND_DATAW entry = {};
  const UniqueFindHandle search(
      FindFirstFileW((folder + L"\\*.exe").c_str(), &entry));
  if (search) {
    do {
      paths.push_back(folder + L"\\" + entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
  }
  // The order decides which program a mutant index takes: the same everywhere.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// good.exe and every program of the corpus that starts.
const std::vector<SignedProgram> &Programs() {
  static const std::vector<SignedProgram> programs = [] {
    std::vector<std::wstring> paths = {fixtures::kSignedProgram};
    for (const std::wstring &path : ProgramsIn(fixtures::kCorpusStartsDir))
      paths.push_back(path);
    std::vector<SignedProgram> read;
    for (const std::wstring &path : paths) {
      SignedProgram program;
      if (ReadSignedProgram(path, program))
        read.push_back(program);
      else
        ADD_FAILURE() << "cannot read " << WideToUtf8(path);
    }
    return read;
  }();
  return programs;
}

// The mutant being judged, for a crash and for a long wait.
std::atomic<int> g_family{-1};
std::atomic<long long> g_index{-1};
std::string g_what; // read only by the judging thread's crash report

std::string Replay(MutantFamily family, long long index) {
  const char *test =
      testing::UnitTest::GetInstance()->current_test_info() != nullptr
          ? testing::UnitTest::GetInstance()->current_test_info()->name()
          : MutantFamilyName(family);
  return std::string(
             "signature_mutation_tests --gtest_filter=SignatureMutants.") +
         test + " --seed " + std::to_string(g_options.seed) + " --only " +
         std::to_string(index);
}

LONG WINAPI SayWhichMutant(EXCEPTION_POINTERS *) {
  if (g_family >= 0)
    std::fprintf(
        stderr, "crashed judging %s mutant %lld, %s; replay: %s\n",
        MutantFamilyName(static_cast<MutantFamily>(g_family.load())),
        g_index.load(), g_what.c_str(),
        Replay(static_cast<MutantFamily>(g_family.load()), g_index).c_str());
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Says which mutant the run waits on once it has waited a minute: CTest's
// time limit ends a hang, and this line tells which mutant hung. Fails
// nothing itself.
class HangNote {
public:
  HangNote() : m_thread([this] { Watch(); }) {}
  ~HangNote() {
    m_done = true;
    m_thread.join();
  }

private:
  void Watch() {
    long long seen = -1;
    int still = 0;
    while (!m_done) {
      Sleep(200);
      const long long now = g_index;
      still = now == seen ? still + 1 : 0;
      seen = now;
      if (still == 300)
        std::fprintf(stderr, "still judging mutant %lld after a minute\n", now);
    }
  }
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

struct Judgement {
  bool starts = false;
  bool ownRulesStart = false; // the check's own rules, the platform's aside
  std::string rule;
  std::string ownRule; // where the platform refused first
};

Judgement Judge(const std::wstring &path) {
  Judgement j;
  bool platformFirst = false;
  {
    const ProgramVerdict verdict = JudgeProgram(path);
    j.starts = verdict.rule == ProgramRule::Starts;
    j.rule = j.starts ? "starts" : VerdictText(verdict);
    platformFirst = verdict.rule == ProgramRule::Signature &&
                    verdict.signature.rule == SignatureRule::PlatformRefuses;
  }
  j.ownRulesStart = j.starts;
  if (platformFirst) {
    const SignatureVerdict own =
        JudgeEmbeddedSignature(path, ExpectedSignerName);
    j.ownRulesStart = own.rule == SignatureRule::Passes;
    j.ownRule = SignedPartText(own.where) + ": " + SignatureRuleText(own.rule);
  }
  return j;
}

struct Tally {
  std::size_t made = 0, refused = 0, unchangedPassed = 0, reassembledPassed = 0;
  std::size_t wronglyPassed = 0;
  std::size_t hosted = 0;
  std::map<std::string, std::size_t> byRule;
  std::map<std::string, std::size_t> ownByRule;

  void Add(const Mutant &m, const Judgement &j) {
    ++made;
    ++byRule[j.rule];
    if (!j.ownRule.empty())
      ++ownByRule[j.ownRule];
    if (!j.starts)
      ++refused;
    else if (m.expected == Expected::Passes)
      ++unchangedPassed;
    else if (m.expected == Expected::MayPass)
      ++reassembledPassed;
    else
      ++wronglyPassed;
  }

  void Print(MutantFamily family) const {
    std::printf("%s: seed %llu, %zu mutants of %zu programs: %zu refused; "
                "passed: %zu unchanged, %zu re-assembled from genuine "
                "parts, %zu that must be refused; %zu also through the "
                "plug-in\n",
                MutantFamilyName(family),
                static_cast<unsigned long long>(g_options.seed), made,
                Programs().size(), refused, unchangedPassed, reassembledPassed,
                wronglyPassed, hosted);
    for (const auto &rule : byRule)
      std::printf("  %6zu  %s\n", rule.second, rule.first.c_str());
    if (!ownByRule.empty())
      std::printf("  where the platform refused first, the check's own "
                  "rules alone:\n");
    for (const auto &rule : ownByRule)
      std::printf("  %6zu  %s\n", rule.second, rule.first.c_str());
  }
};

const char *ExpectedText(Expected expected) {
  switch (expected) {
  case Expected::Refused:
    return "must be refused";
  case Expected::MayPass:
    return "may pass (genuine parts re-assembled)";
  case Expected::Passes:
    return "must pass (unchanged)";
  }
  return "?";
}

void JudgeFamily(MutantFamily family) {
  const std::vector<SignedProgram> &programs = Programs();
  ASSERT_FALSE(programs.empty());
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"\\mutant.exe";
  // Nothing here may start: a refused call writes no record.
  const std::wstring record = ExpectRecordIn(scratch);
  const bool one = g_options.only >= 0;
  const std::size_t first = one ? static_cast<std::size_t>(g_options.only) : 0;
  const std::size_t count = one ? 1 : MutantsOf(family) * g_options.scale;
  Tally tally;
  HangNote note;
  g_family = static_cast<int>(family);
  for (std::size_t i = first; i < first + count; ++i) {
    g_index = static_cast<long long>(i);
    const Mutant m = MakeMutant(programs, family, g_options.seed, i);
    g_what = m.what;
    const std::string replay =
        "\n  " + m.what + "\n  replay: " + Replay(family, i);
    ASSERT_TRUE(scratch.Write(L"mutant.exe", m.file)) << replay;
    const Judgement j = Judge(path);
    tally.Add(m, j);
    if (one)
      std::printf("%s\n  %s\n  %s%s%s\n", m.what.c_str(),
                  ExpectedText(m.expected), j.rule.c_str(),
                  j.ownRule.empty() ? "" : "\n  the check's own rules: ",
                  j.ownRule.c_str());
    if (m.expected == Expected::Refused) {
      EXPECT_FALSE(j.starts) << "the check passed it" << replay;
      EXPECT_FALSE(j.ownRulesStart)
          << "the check's own rules passed it: " << j.rule << replay;
    } else if (m.expected == Expected::Passes) {
      EXPECT_TRUE(j.starts) << j.rule << replay;
    }
    bool started = false;
    if (m.expected == Expected::Refused && (one || i % kHostedEvery == 0)) {
      const std::string answer = CallExecuteProcess(WideToUtf8(path), "mutant");
      EXPECT_EQ(answer, kRefused) << replay;
      started = answer == kStarted;
      ++tally.hosted;
    }
    // Every judge let go of the file; a program started by mistake holds it
    // until it ends.
    if (started)
      EXPECT_TRUE(DeleteWithin(path)) << replay;
    else
      ASSERT_TRUE(DeleteFileW(path.c_str())) << "still held" << replay;
  }
  g_family = -1;
  tally.Print(family);
  EXPECT_FALSE(WaitForRecord(record, 0).present);
}

TEST(SignatureMutants, ChangedBytesOfTheTableAreRefused) {
  JudgeFamily(MutantFamily::TableBytes);
}

TEST(SignatureMutants, ChangedLengthsAreRefused) {
  JudgeFamily(MutantFamily::Lengths);
}

TEST(SignatureMutants, ChangedTagsAreRefused) {
  JudgeFamily(MutantFamily::Tags);
}

TEST(SignatureMutants, TruncationsAreRefused) {
  JudgeFamily(MutantFamily::Truncations);
}

TEST(SignatureMutants, SplicedElementsAreRefusedButForUnsignedPartsRearranged) {
  JudgeFamily(MutantFamily::Elements);
}

TEST(SignatureMutants, ChangedTableFieldsAreRefusedButForTheLengthsTwoForms) {
  JudgeFamily(MutantFamily::TableFields);
}

TEST(SignatureMutants, DeepNestingIsRefused) {
  JudgeFamily(MutantFamily::Nesting);
}

// The first element of the message with the tag inside an element of the
// other tag.
int FirstIn(const SignedProgram &p, unsigned char tag, unsigned char within) {
  for (std::size_t i = 0; i < p.map.size(); ++i) {
    bool inside = false;
    for (int up = p.map[i].parent; up >= 0 && !inside; up = p.map[up].parent)
      inside = p.map[up].tag == within;
    if (p.map[i].tag == tag && inside)
      return static_cast<int>(i);
  }
  return -1;
}

// The mutants that the check passed, or that crashed the test, before it was
// mended, made again by hand from good.exe. A carried certificate's shell,
// which its issuer does not sign, holding bytes of the page's choice (seed
// 20261213); the content's tag, which its signer's digest leaves out (seed
// 1, TableBytes 610); an empty object identifier in a certificate's
// extension, on which Wine's chain engine read address 0 inside
// WinVerifyTrust (seed 1, Lengths 387), and in an extension's value, on
// which it did so in the check's own chain building (seed 4, Lengths 2513);
// SignedData's version, and the
// signer's issuer named as another, which Wine's search matched all the
// same (seed 1, Elements 1172 and 1176). The table's fields that passed are
// ProgramImage's cases.
TEST(SignatureMutants, MutantsFoundOnceAreRefused) {
  const SignedProgram &good = Programs().at(0);
  int certificate = 0;
  while (!IsCarriedCertificate(good.map, certificate))
    ++certificate;
  const int algorithm = ChildrenOf(good.map, certificate)[1];
  const DerNode &a = good.map[algorithm];
  const DerNode &null = good.map[ChildrenOf(good.map, algorithm).at(1)];
  const Bytes value(good.message.begin() + a.ValueAt(),
                    good.message.begin() + a.End());
  // The tag, the indefinite length, the value, then end-of-contents.
  Bytes indefinite(value.size() + 4, 0);
  indefinite[0] = 0x30;
  indefinite[1] = 0x80;
  std::copy(value.begin(), value.end(), indefinite.begin() + 2);
  const Bytes payload = {0x04, 0x07, 'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  Bytes emptyOctets = good.message;
  emptyOctets[null.at] = 0x04;
  // ContentInfo { type, [0] { SignedData { version, algorithms,
  // { type, [0] { content } }, ...
  const int signedData = ChildrenOf(good.map, ChildrenOf(good.map, 0)[1])[0];
  const int encapsulated = ChildrenOf(good.map, signedData)[2];
  const int content =
      ChildrenOf(good.map, ChildrenOf(good.map, encapsulated)[1])[0];
  Bytes contentTag = good.message;
  contentTag[good.map[content].at] = 0x32;
  const int extension = FirstIn(good, 0x06, 0xa3);
  const int inValue = FirstIn(good, 0x06, 0x04); // an extension's value
  Bytes version = good.message;
  version[good.map[ChildrenOf(good.map, signedData)[0]].ValueAt()] = 2;
  const std::vector<int> names =
      ChildrenOf(good.map, ChildrenOf(good.map, OutermostSigner(good.map))[1]);
  int issuerName = names[0];
  while (good.map[issuerName].tag != 0x0c)
    ++issuerName;
  const Bytes otherName = {0x0c, 0x0c, 'P', 'a', 'l', 'o', 'm',
                           'i',  'r',  ' ', 'L', 't', 'd', '.'};
  const DerNode &serial = good.map[names[1]];
  Bytes paddedSerial = {0x02};
  const Bytes serialLength = DerLength(serial.length + 1);
  paddedSerial.insert(paddedSerial.end(), serialLength.begin(),
                      serialLength.end());
  paddedSerial.push_back(0);
  paddedSerial.insert(paddedSerial.end(),
                      good.message.begin() + serial.ValueAt(),
                      good.message.begin() + serial.End());
  const SignatureRule malformed = SignatureRule::Malformed;
  const struct {
    const char *what;
    Bytes message;
    SignatureRule rule;
  } cases[] = {
      {"a payload after the algorithm's NULL",
       Splice(good.message, good.map, algorithm, null.End(), null.End(),
              payload),
       malformed},
      {"the algorithm's NULL left out",
       Splice(good.message, good.map, algorithm, null.at, null.End(), {}),
       malformed},
      {"an empty OCTET STRING for the NULL", emptyOctets, malformed},
      {"the algorithm of indefinite length",
       Splice(good.message, good.map, certificate, a.at, a.End(), indefinite),
       malformed},
      {"the content's tag 0x32", contentTag, malformed},
      {"an empty object identifier in an extension",
       Splice(good.message, good.map, good.map[extension].parent,
              good.map[extension].at, good.map[extension].End(), {0x06, 0x00}),
       malformed},
      {"an empty object identifier in an extension's value",
       Splice(good.message, good.map, good.map[inValue].parent,
              good.map[inValue].at, good.map[inValue].End(), {0x06, 0x00}),
       malformed},
      {"SignedData version 2", version, malformed},
      {"the signer's issuer named as its certificate's subject",
       Splice(good.message, good.map, good.map[issuerName].parent,
              good.map[issuerName].at, good.map[issuerName].End(), otherName),
       SignatureRule::SignerCertificate},
      {"the signer's serial number with a leading zero byte",
       Splice(good.message, good.map, serial.parent, serial.at, serial.End(),
              paddedSerial),
       SignatureRule::SignerCertificate},
  };
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"\\mutant.exe";
  for (const auto &c : cases) {
    ASSERT_TRUE(scratch.Write(L"mutant.exe", good.WithMessage(c.message)));
    EXPECT_EQ(JudgeEmbeddedSignature(path, ExpectedSignerName).rule, c.rule)
        << c.what;
    EXPECT_NE(JudgeProgram(path).rule, ProgramRule::Starts) << c.what;
    const std::string answer = CallExecuteProcess(WideToUtf8(path), "mutant");
    EXPECT_EQ(answer, kRefused) << c.what;
    // A program started by mistake holds its file until it ends.
    EXPECT_TRUE(answer == kStarted ? DeleteWithin(path)
                                   : DeleteFileW(path.c_str()) != FALSE)
        << c.what;
  }
}

bool ReadNumber(const char *text, unsigned long long &value) {
  char *end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    unsigned long long value = 0;
    if (i + 1 >= argc || !ReadNumber(argv[i + 1], value)) {
      std::fprintf(stderr, "usage: %s [--seed N] [--scale N] [--only INDEX]\n",
                   argv[0]);
      return 2;
    }
    if (std::strcmp(argv[i], "--seed") == 0)
      g_options.seed = value;
    else if (std::strcmp(argv[i], "--scale") == 0)
      g_options.scale = static_cast<std::size_t>(value);
    else if (std::strcmp(argv[i], "--only") == 0)
      g_options.only = static_cast<long long>(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
    ++i;
  }
  SetUnhandledExceptionFilter(SayWhichMutant);
  return RUN_ALL_TESTS();
}
