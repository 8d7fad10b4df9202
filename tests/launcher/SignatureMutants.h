// Hostile changes to genuine signed programs, made from a seed: what a page
// could get onto the user's disk and then name to ExecuteProcess. Each
// family aims at one kind of change; a mutant is fixed by its family, the
// seed and its index, so that one failure can be made again alone.
#pragma once

#include "tests/launcher/SignedProgram.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace launchtest {

enum class MutantFamily {
  TableBytes,  // bits flipped and bytes changed anywhere in the table
  Lengths,     // DER length bytes: grown, shrunk, long, indefinite forms
  Tags,        // DER tags changed
  Truncations, // the message, an element or the file cut short
  Elements,    // elements copied, removed, swapped, or taken from another
  TableFields, // the directory entry, the entry's header, the padding
  Nesting,     // elements wrapped deep; signatures nested in themselves
};

constexpr MutantFamily kMutantFamilies[] = {
    MutantFamily::TableBytes, MutantFamily::Lengths,
    MutantFamily::Tags,       MutantFamily::Truncations,
    MutantFamily::Elements,   MutantFamily::TableFields,
    MutantFamily::Nesting};

const char *MutantFamilyName(MutantFamily family);

// What the check must make of a mutant. Only the choices the check leaves
// free may change without a refusal:
// - two encodings of one meaning that signing tools both write, where no
//   signer signed them: the table entry's length with or without the
//   alignment bytes; an unsigned algorithm's parameters NULL or absent; a
//   signer's signature algorithm named as RSA or as RSA with its digest;
// - which unsigned parts are carried: certificates copied, reordered,
//   dropped or moved among the parts (a root where it is its chain's root);
//   unsigned attributes reordered or dropped; the program's own signature
//   nested in itself within the depth the check follows;
// - the whole signature exchanged for another genuine one of the program.
// Those may pass (the entry length's other form must); every other change
// must refuse.
enum class Expected {
  Refused,
  MayPass, // only the program's own parts, re-assembled
  Passes,  // the program itself, but for the entry length's form
};

struct Mutant {
  Bytes file;
  std::string what; // the change, in words
  Expected expected = Expected::Refused;
};

// The index-th mutant of the family from seed; of programs[index % count],
// with parts taken from the others where the family splices.
Mutant MakeMutant(const std::vector<SignedProgram> &programs,
                  MutantFamily family, std::uint64_t seed, std::size_t index);

} // namespace launchtest
