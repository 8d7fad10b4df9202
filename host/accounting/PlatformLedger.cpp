// The accounts behind PlatformLedger.h. A lock guards them: the plug-in runs on
// one thread at a time, but that may be any thread of a test.
#include "host/accounting/PlatformLedger.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace nphost {
namespace platform {
namespace {

struct KindInfo {
  const char *name;
  Resource group; // the kinds that one release function releases
};

const KindInfo &Info(Resource kind) {
  static const KindInfo kinds[] = {
      {"heap block", Resource::HeapBlock},
      {"provider context", Resource::CryptContext},
      {"hash object", Resource::CryptHash},
      {"certificate store", Resource::CertStore},
      {"message handle", Resource::CryptMessage},
      {"certificate context", Resource::Certificate},
      {"certificate chain", Resource::CertChain},
      {"file handle", Resource::FileHandle},
      {"process handle", Resource::FileHandle},
      {"thread handle", Resource::FileHandle},
      {"local block", Resource::LocalBlock},
      {"BSTR", Resource::Bstr},
      {"VARIANT", Resource::Variant},
      {"COM initialisation", Resource::ComInitialisation},
      {"WMI object", Resource::WmiObject},
      {"registry key", Resource::RegistryKey},
      {"key handle", Resource::CryptKey},
  };
  return kinds[static_cast<int>(kind)];
}

using Key = std::pair<Resource, uintptr_t>; // (group, value)

struct Held {
  Resource kind;
  long count;
  uint64_t serial; // when it was obtained
  // What it must be released before, as it was when the dependency was made.
  bool hasParent = false;
  Resource parentKind = Resource::HeapBlock;
  uintptr_t parentValue = 0;
  uint64_t parentSerial = 0;
};

struct Accounts {
  std::mutex lock;
  std::map<Key, Held> held;
  std::set<Key> released; // in the current call
  // Releases that came after their parent's: (kind, parent kind) -> count.
  std::map<std::pair<Resource, Resource>, long> outOfOrder;
  long heapBlocks = 0;
  long resources = 0;
  long badReleases = 0;
  uint64_t serial = 0;
};

// Never destroyed: the plug-in may free blocks while statics are torn down.
Accounts &A() {
  static Accounts *accounts = new Accounts;
  return *accounts;
}

Key KeyOf(Resource kind, uintptr_t value) {
  return Key(Info(kind).group, value);
}

// The parent is still held: the same resource, not one obtained again since
// under the same value.
bool ParentHeld(const Held &held) {
  auto parent = A().held.find(KeyOf(held.parentKind, held.parentValue));
  return parent != A().held.end() && parent->second.serial == held.parentSerial;
}

void Count(Resource kind, long delta) {
  if (kind == Resource::HeapBlock)
    A().heapBlocks += delta;
  else
    A().resources += delta;
}

} // namespace

void Obtained(Resource kind, uintptr_t value) {
  std::lock_guard<std::mutex> guard(A().lock);
  const Key key = KeyOf(kind, value);
  A().released.erase(key);
  auto found = A().held.find(key);
  if (found == A().held.end()) {
    A().held.emplace(key, Held{kind, 1, ++A().serial});
    Count(kind, 1);
  } else if (kind == Resource::ComInitialisation ||
             kind == Resource::Certificate) {
    // Both are counted references: a nested initialisation, or a certificate
    // context handed out again (duplicated, or found twice), needs a release
    // of its own.
    ++found->second.count;
    Count(kind, 1);
  }
  // Otherwise the value was released behind our back (inside the platform)
  // and handed out again: still one resource.
}

bool Released(Resource kind, uintptr_t value) {
  std::lock_guard<std::mutex> guard(A().lock);
  const Key key = KeyOf(kind, value);
  auto found = A().held.find(key);
  if (found == A().held.end()) {
    if (A().released.count(key) != 0) {
      ++A().badReleases;
      return false;
    }
    // COM initialisations are all the plug-in's: one it did not make is not
    // its to undo.
    if (kind == Resource::ComInitialisation) {
      ++A().badReleases;
      return false;
    }
    return true;
  }
  const bool orphan = found->second.hasParent && !ParentHeld(found->second);
  const std::pair<Resource, Resource> order(found->second.kind,
                                            found->second.parentKind);
  Count(found->second.kind, -1);
  if (--found->second.count == 0) {
    A().held.erase(found);
    A().released.insert(key);
  }
  if (!orphan)
    return true;
  ++A().badReleases;
  ++A().outOfOrder[order];
  return false;
}

void DependsOn(Resource kind, uintptr_t value, Resource parentKind,
               uintptr_t parentValue) {
  std::lock_guard<std::mutex> guard(A().lock);
  auto child = A().held.find(KeyOf(kind, value));
  auto parent = A().held.find(KeyOf(parentKind, parentValue));
  if (child == A().held.end() || parent == A().held.end() ||
      child->second.hasParent)
    return;
  child->second.hasParent = true;
  child->second.parentKind = parentKind;
  child->second.parentValue = parentValue;
  child->second.parentSerial = parent->second.serial;
}

bool Holds(Resource kind, uintptr_t value) {
  std::lock_guard<std::mutex> guard(A().lock);
  return A().held.count(KeyOf(kind, value)) != 0;
}

void Lost(Resource kind, uintptr_t value) {
  std::lock_guard<std::mutex> guard(A().lock);
  auto found = A().held.find(KeyOf(kind, value));
  if (found == A().held.end())
    return;
  Count(found->second.kind, -found->second.count);
  A().held.erase(found);
  ++A().badReleases;
}

uint64_t Mark() {
  std::lock_guard<std::mutex> guard(A().lock);
  return A().serial;
}

long Disown(Resource kind, uint64_t mark) {
  std::lock_guard<std::mutex> guard(A().lock);
  long disowned = 0;
  for (auto entry = A().held.begin(); entry != A().held.end();) {
    if (entry->second.kind == kind && entry->second.serial > mark) {
      Count(kind, -entry->second.count);
      disowned += entry->second.count;
      entry = A().held.erase(entry);
    } else {
      ++entry;
    }
  }
  return disowned;
}

void CountBadRelease() {
  std::lock_guard<std::mutex> guard(A().lock);
  ++A().badReleases;
}

void BeginCall() {
  std::lock_guard<std::mutex> guard(A().lock);
  A().released.clear();
}

long HeapBlocks() {
  std::lock_guard<std::mutex> guard(A().lock);
  return A().heapBlocks;
}

long Resources() {
  std::lock_guard<std::mutex> guard(A().lock);
  return A().resources;
}

long BadReleases() {
  std::lock_guard<std::mutex> guard(A().lock);
  return A().badReleases;
}

std::string DescribeHeld() {
  std::lock_guard<std::mutex> guard(A().lock);
  std::map<Resource, long> counts;
  for (const auto &entry : A().held)
    counts[entry.second.kind] += entry.second.count;
  std::string text;
  for (const auto &count : counts) {
    if (!text.empty())
      text += ", ";
    text += Info(count.first).name;
    text += " x" + std::to_string(count.second);
  }
  for (const auto &order : A().outOfOrder) {
    if (!text.empty())
      text += ", ";
    text += std::string(Info(order.first.first).name) + " after " +
            Info(order.first.second).name + " x" + std::to_string(order.second);
  }
  return text;
}

} // namespace platform
} // namespace nphost
