// The random driver of the host program's door: seeded, reproducible frames
// of every kind a hostile local program or a broken extension could send
// (random bytes, malformed and mutated JSON, deep nesting, texts that are no
// text, numbers too large, frames empty and over the limit), served by the
// door library in sessions, every answer checked.
#pragma once

#include <string>
#include <vector>

namespace nphost {

// Options, as nphost takes them after --door-hostile:
//   --seed N     the run's seed (default: from the clock; always printed)
//   --frames N   how many frames (default 100000)
//   --first N    the index of the first frame: with --frames 1, replays one
//                frame exactly, as each draws from its own generator seeded
//                by (seed, index)
//   --batch N    frames served in one session (default 50)
//   --verbose    print every frame before it is served
// Returns the process exit code: 0 when every frame got exactly one good
// answer, nothing was started and nothing leaked.
int RunDoorHostileInput(const std::wstring &doorPath,
                        const std::vector<std::string> &args);

} // namespace nphost
