// Where the elements of a genuine DER encoding lie, for tests that change a
// signature at its boundaries: a lax reader of well-formed input (it enters
// constructed elements and OCTET STRINGs that hold DER), and a splice that
// rewrites the lengths of the elements around a change.
#pragma once

#include <cstddef>
#include <vector>

namespace launchtest {

using Bytes = std::vector<unsigned char>;

struct DerNode {
  std::size_t at = 0;     // the tag
  std::size_t header = 0; // tag and length bytes
  std::size_t length = 0; // the value's
  unsigned char tag = 0;
  int parent = -1; // its index in the map; -1 for the outermost
  std::size_t ValueAt() const { return at + header; }
  std::size_t End() const { return at + header + length; }
};

using DerMap = std::vector<DerNode>;

// Every element of the one element that fills bytes, a parent before its
// children; empty when bytes are no such element.
DerMap MapDer(const Bytes &bytes);

// The children of map[index], in order.
std::vector<int> ChildrenOf(const DerMap &map, int index);

// The length in DER's shortest form.
Bytes DerLength(std::size_t length);

// bytes with [from, to) replaced, and the length of map[parent] and of each
// element around it rewritten, in its shortest form, to hold the change.
// parent -1 rewrites none.
Bytes Splice(const Bytes &bytes, const DerMap &map, int parent,
             std::size_t from, std::size_t to, const Bytes &replacement);

} // namespace launchtest
