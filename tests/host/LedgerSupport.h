// Ledger helpers for the tests: readable failure output and the change of
// every count since a point.
#pragma once

#include "host/browser/BrowserHost.h"

#include <ostream>

namespace nphost {

// gtest finds this PrintTo by argument-dependent lookup and uses it when a Ledger expectation
// fails; an empty description prints as {clean}.
inline void PrintTo(const Ledger &ledger, std::ostream *os) {
  const std::string text = DescribeLedger(ledger);
  *os << "{" << (text.empty() ? "clean" : text) << "}";
}

// The braced list follows Ledger's field order; a field left out of it would be zero-initialised,
// so its change would be hidden.
inline Ledger LedgerSince(const Ledger &before) {
  const Ledger now = CurrentLedger();
  return Ledger{now.liveBlocks - before.liveBlocks,
                now.liveObjects - before.liveObjects,
                now.badFrees - before.badFrees,
                now.badReleases - before.badReleases,
                now.badVariants - before.badVariants,
                now.overruns - before.overruns,
                now.badIdentifiers - before.badIdentifiers,
                now.badObjects - before.badObjects,
                now.heapBlocks - before.heapBlocks,
                now.platformResources - before.platformResources,
                now.badPlatformReleases - before.badPlatformReleases};
}

} // namespace nphost
