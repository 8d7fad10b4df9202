// The plan behind CallPlan.h and the public calls of Interception.h that only
// read or change it.
#include "host/accounting/CallPlan.h"

#include "host/accounting/Interception.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nphost {
namespace plan {
namespace {

// One registered kind of call; its position in `kinds` is the index that RegisterKind returns and
// Enter takes.
struct Kind {
  std::string name;
  bool failable = false;
  long calls = 0;    // since the last ResetCalls
  long injected = 0; // in this process
  std::function<void()> observer;
};

// A planned failure of the calls numbered first to last, both included, of the kind at index
// `kind`.
struct Planned {
  int kind;
  long first;
  long last;
  uint32_t code;
  bool silent;
};

struct Plan {
  std::mutex lock;
  std::vector<Kind> kinds;
  std::vector<Planned> failures;
  bool injected = false;
};

// Never destroyed: hooks may still run while statics are torn down.
Plan &P() {
  static Plan *plan = new Plan;
  return *plan;
}

// Linear scan by exact name, -1 when absent; it reads `kinds` unlocked, so every caller holds the
// lock.
int Find(const std::string &name) {
  for (std::size_t i = 0; i < P().kinds.size(); ++i)
    if (P().kinds[i].name == name)
      return static_cast<int>(i);
  return -1;
}

} // namespace

int RegisterKind(const char *name, bool failable) {
  std::lock_guard<std::mutex> guard(P().lock);
  // A name already registered keeps its first index and its first failable flag.
  const int found = Find(name);
  if (found >= 0)
    return found;
  Kind kind;
  kind.name = name;
  kind.failable = failable;
  P().kinds.push_back(kind);
  return static_cast<int>(P().kinds.size() - 1);
}

Decision Enter(int index) {
  Decision decision;
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(P().lock);
    // An index out of range, such as the -1 of a kind not yet registered, is neither counted nor
    // failed nor observed.
    if (index < 0 || static_cast<std::size_t>(index) >= P().kinds.size())
      return decision;
    Kind &kind = P().kinds[index];
    const long call = ++kind.calls;
    // Every plan is checked: when ranges overlap, the last one added sets the code and silence.
    for (const Planned &planned : P().failures) {
      if (planned.kind == index && call >= planned.first &&
          call <= planned.last) {
        decision.fail = true;
        decision.code = planned.code;
        decision.silent = planned.silent;
      }
    }
    if (decision.fail) {
      ++kind.injected;
      P().injected = true;
    } else {
      // Copied so it can run after the lock is released; a failed call runs no observer.
      observer = kind.observer;
    }
  }
  // Outside the lock: the observer may well make calls of its own.
  if (observer)
    observer();
  return decision;
}

} // namespace plan

using plan::P;

std::vector<std::string> FailableKinds() {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  std::vector<std::string> names;
  for (const plan::Kind &kind : P().kinds)
    if (kind.failable)
      names.push_back(kind.name);
  return names;
}

bool IsFailableKind(const std::string &name) {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  const int index = plan::Find(name);
  return index >= 0 && P().kinds[index].failable;
}

namespace {

bool PlanFailure(const std::string &name, long first, long count, uint32_t code,
                 bool silent) {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  const int index = plan::Find(name);
  // Unknown or unfailable kinds and a first or count below 1 are refused; first 3 with count 2
  // fails calls 3 and 4.
  if (index < 0 || !P().kinds[index].failable || first < 1 || count < 1)
    return false;
  P().failures.push_back(
      plan::Planned{index, first, first + count - 1, code, silent});
  return true;
}

} // namespace

bool FailCalls(const std::string &name, long first, long count, uint32_t code) {
  // Code 0 lets the hook answer the kind's own failure code.
  return PlanFailure(name, first, count, code, false);
}

bool FailCallsSilently(const std::string &name, long first, long count) {
  return PlanFailure(name, first, count, 0, true);
}

void ObserveCalls(const std::string &name, std::function<void()> observer) {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  const int index = plan::Find(name);
  if (index >= 0)
    P().kinds[index].observer = std::move(observer);
}

// Kinds and their per-process injected counts survive; only call counts, plans, observers and the
// flag are cleared.
void ResetCalls() {
  std::lock_guard<std::mutex> guard(P().lock);
  P().failures.clear();
  P().injected = false;
  for (plan::Kind &kind : P().kinds) {
    kind.calls = 0;
    kind.observer = nullptr;
  }
}

long CallCount(const std::string &name) {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  const int index = plan::Find(name);
  return index < 0 ? 0 : P().kinds[index].calls;
}

// Only since the last ResetCalls, unlike InjectedFailures, which counts over the whole process.
bool FailureInjected() {
  std::lock_guard<std::mutex> guard(P().lock);
  return P().injected;
}

long InjectedFailures(const std::string &name) {
  plan::RegisterAllKinds();
  std::lock_guard<std::mutex> guard(P().lock);
  const int index = plan::Find(name);
  return index < 0 ? 0 : P().kinds[index].injected;
}

} // namespace nphost
