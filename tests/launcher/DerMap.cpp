// Mapping and splicing genuine DER.
#include "tests/launcher/DerMap.h"

namespace launchtest {

namespace {

constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kConstructed = 0x20;

// The element at bytes[at] within [at, end), definite lengths of up to four
// bytes in any form; false when there is none.
bool ReadNode(const Bytes &bytes, std::size_t at, std::size_t end,
              DerNode &node) {
  if (end - at < 2 || (bytes[at] & 0x1f) == 0x1f)
    return false;
  std::size_t header = 2;
  std::size_t length = bytes[at + 1];
  if (length >= 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || end - at < 2 + count)
      return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i)
      length = (length << 8) | bytes[at + 2 + i];
    header += count;
  }
  if (length > end - at - header)
    return false;
  node.at = at;
  node.header = header;
  node.length = length;
  node.tag = bytes[at];
  return true;
}

bool MapRange(const Bytes &bytes, std::size_t at, std::size_t end, int parent,
              DerMap &map);

// An OCTET STRING's value is entered when it is itself DER of a structure
// (an RFC 3161 token's TSTInfo, a certificate's extension values).
bool HoldsDer(const Bytes &bytes, const DerNode &node) {
  if (node.tag != kOctetString || node.length < 2 ||
      (bytes[node.ValueAt()] & kConstructed) == 0)
    return false;
  DerMap probe;
  return MapRange(bytes, node.ValueAt(), node.End(), -1, probe);
}

bool MapRange(const Bytes &bytes, std::size_t at, std::size_t end, int parent,
              DerMap &map) {
  while (at < end) {
    DerNode node;
    if (!ReadNode(bytes, at, end, node))
      return false;
    node.parent = parent;
    map.push_back(node);
    const int index = static_cast<int>(map.size() - 1);
    if (((node.tag & kConstructed) != 0 || HoldsDer(bytes, node)) &&
        !MapRange(bytes, node.ValueAt(), node.End(), index, map))
      return false;
    at = node.End();
  }
  return true;
}

} // namespace

DerMap MapDer(const Bytes &bytes) {
  DerMap map;
  DerNode whole;
  if (!ReadNode(bytes, 0, bytes.size(), whole) || whole.End() != bytes.size() ||
      !MapRange(bytes, 0, bytes.size(), -1, map))
    return DerMap();
  return map;
}

std::vector<int> ChildrenOf(const DerMap &map, int index) {
  std::vector<int> children;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i].parent == index)
      children.push_back(static_cast<int>(i));
  }
  return children;
}

Bytes DerLength(std::size_t length) {
  if (length < 0x80)
    return {static_cast<unsigned char>(length)};
  Bytes digits;
  for (std::size_t rest = length; rest != 0; rest >>= 8)
    digits.insert(digits.begin(), static_cast<unsigned char>(rest & 0xff));
  digits.insert(digits.begin(),
                static_cast<unsigned char>(0x80 | digits.size()));
  return digits;
}

Bytes Splice(const Bytes &bytes, const DerMap &map, int parent,
             std::size_t from, std::size_t to, const Bytes &replacement) {
  Bytes out(bytes.begin(), bytes.begin() + from);
  out.insert(out.end(), replacement.begin(), replacement.end());
  out.insert(out.end(), bytes.begin() + to, bytes.end());
  // Innermost first: an element's header lies before every change inside it,
  // so rewriting it moves nothing that an outer header's position depends on.
  long long delta = static_cast<long long>(replacement.size()) -
                    static_cast<long long>(to - from);
  for (int p = parent; p >= 0; p = map[p].parent) {
    const DerNode &node = map[p];
    Bytes header = {node.tag};
    const Bytes length = DerLength(
        static_cast<std::size_t>(static_cast<long long>(node.length) + delta));
    header.insert(header.end(), length.begin(), length.end());
    out.erase(out.begin() + node.at, out.begin() + node.at + node.header);
    out.insert(out.begin() + node.at, header.begin(), header.end());
    delta += static_cast<long long>(header.size()) -
             static_cast<long long>(node.header);
  }
  return out;
}

} // namespace launchtest
