// Reading a signed program into memory, and naming the parts of its message.
#include "tests/launcher/SignedProgram.h"

#include "bridge/TextConversion.h"
#include "common/WinHandles.h"
#include "launcher/Der.h"
#include "launcher/ProgramImage.h"

#include <windows.h>

#include <algorithm>

namespace launchtest {

namespace {

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;

bool ReadWholeFile(HANDLE file, Bytes &bytes) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 64 * 1024 * 1024)
    return false;
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  return ReadFileAt(file, 0, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The tags of the first children, as SignedData and SignerInfo begin.
bool StartsWith(const DerMap &map, int index, unsigned char first,
                unsigned char second, std::size_t atLeast) {
  if (index < 0 || map[index].tag != kSequence)
    return false;
  const std::vector<int> children = ChildrenOf(map, index);
  return children.size() >= atLeast && map[children[0]].tag == first &&
         map[children[1]].tag == second;
}

bool IsSignedData(const DerMap &map, int index) {
  return StartsWith(map, index, kInteger, kSet, 4);
}

bool IsSignerInfo(const DerMap &map, int index) {
  return StartsWith(map, index, kInteger, kSequence, 5);
}

bool SameBytes(const Bytes &bytes, const DerNode &a, const DerNode &b) {
  const std::size_t size = a.End() - a.at;
  return size == b.End() - b.at &&
         std::equal(bytes.begin() + a.at, bytes.begin() + a.End(),
                    bytes.begin() + b.at);
}

} // namespace

void Put32(Bytes &bytes, std::size_t at, std::size_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::size_t Get32(const Bytes &bytes, std::size_t at) {
  std::size_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | bytes[at + i];
  return value;
}

Bytes SignedProgram::WithMessage(const Bytes &replacement) const {
  Bytes out(file.begin(), file.begin() + MessageAt());
  out.insert(out.end(), replacement.begin(), replacement.end());
  const std::size_t signatureEnd = 8 + replacement.size();
  const std::size_t tableSize = (signatureEnd + 7) & ~std::size_t(7);
  out.resize(tableAt + tableSize, 0);
  Put32(out, tableAt, lengthCountsPadding ? tableSize : signatureEnd);
  Put32(out, securityEntryAt + 4, tableSize);
  return out;
}

Bytes SignedProgram::Element(int index) const {
  return Bytes(message.begin() + map[index].at,
               message.begin() + map[index].End());
}

bool ReadSignedProgram(const std::wstring &path, SignedProgram &program) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  ImageLayout layout;
  if (!file || !ReadImageLayout(file.get(), layout) ||
      !ReadWholeFile(file.get(), program.file))
    return false;
  program.name = WideToUtf8(path.substr(path.find_last_of(L'\\') + 1));
  program.securityEntryAt = static_cast<std::size_t>(layout.securityEntryAt);
  program.tableAt = layout.certificateTable.VirtualAddress;
  const std::size_t tableSize = layout.certificateTable.Size;
  if (program.tableAt + tableSize != program.file.size() || tableSize < 8)
    return false;
  DerBytes rest = {program.file.data() + program.MessageAt(), tableSize - 8};
  DerElement whole;
  if (!der::Take(rest, whole))
    return false;
  program.message.assign(whole.whole.data, whole.whole.data + whole.whole.size);
  program.map = MapDer(program.message);
  program.lengthCountsPadding =
      Get32(program.file, program.tableAt) == tableSize;
  return !program.map.empty();
}

bool IsCertificateSet(const DerMap &map, int index) {
  return map[index].tag == 0xa0 && IsSignedData(map, map[index].parent);
}

bool IsCarriedCertificate(const DerMap &map, int index) {
  return map[index].parent >= 0 && IsCertificateSet(map, map[index].parent);
}

bool IsUnsignedAttributeSet(const DerMap &map, int index) {
  return map[index].tag == 0xa1 && IsSignerInfo(map, map[index].parent);
}

bool IsUnsignedAttribute(const DerMap &map, int index) {
  return map[index].parent >= 0 &&
         IsUnsignedAttributeSet(map, map[index].parent);
}

bool IsUnsignedAlgorithm(const DerMap &map, int index) {
  const int parent = map[index].parent;
  const std::vector<int> fields = ChildrenOf(map, index);
  if (map[index].tag != kSequence || parent < 0 || fields.empty() ||
      map[fields[0]].tag != 0x06)
    return false;
  return IsSignerInfo(map, parent) ||
         (map[parent].tag == kSet && IsSignedData(map, map[parent].parent));
}

bool IsSelfIssued(const Bytes &bytes, const DerMap &map, int certificate) {
  const std::vector<int> parts = ChildrenOf(map, certificate);
  if (parts.empty())
    return false;
  // TBSCertificate: [0] version, serial, algorithm, issuer, validity, subject.
  const std::vector<int> fields = ChildrenOf(map, parts[0]);
  const std::size_t first = !fields.empty() && map[fields[0]].tag == 0xa0;
  return fields.size() > first + 4 &&
         SameBytes(bytes, map[fields[first + 2]], map[fields[first + 4]]);
}

int OutermostSigner(const DerMap &map) {
  // ContentInfo { type, [0] { SignedData } }; the signers' SET is
  // SignedData's last.
  const std::vector<int> info = ChildrenOf(map, 0);
  if (info.size() != 2 || ChildrenOf(map, info[1]).size() != 1)
    return -1;
  const int signedData = ChildrenOf(map, info[1])[0];
  if (!IsSignedData(map, signedData))
    return -1;
  const std::vector<int> parts = ChildrenOf(map, signedData);
  if (map[parts.back()].tag != kSet)
    return -1;
  const std::vector<int> signers = ChildrenOf(map, parts.back());
  return signers.empty() ? -1 : signers[0];
}

int UnsignedAttributeOf(const Bytes &bytes, const DerMap &map, int signer,
                        const Bytes &type) {
  const std::vector<int> parts = ChildrenOf(map, signer);
  if (parts.empty() || !IsUnsignedAttributeSet(map, parts.back()))
    return -1;
  for (int attribute : ChildrenOf(map, parts.back())) {
    const std::vector<int> fields = ChildrenOf(map, attribute);
    if (fields.empty())
      continue;
    const DerNode &oid = map[fields[0]];
    if (oid.End() - oid.at == type.size() &&
        std::equal(type.begin(), type.end(), bytes.begin() + oid.at))
      return attribute;
  }
  return -1;
}

} // namespace launchtest
