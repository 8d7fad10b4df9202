// A genuine signed program held in memory for tests that change its
// signature: the file, where its certificate table and signed message lie,
// the message's elements, and which of them are parts that nobody signed.
#pragma once

#include "tests/launcher/DerMap.h"

#include <cstddef>
#include <string>

namespace launchtest {

struct SignedProgram {
  std::string name;
  Bytes file;
  std::size_t securityEntryAt = 0; // the table's directory entry
  std::size_t tableAt = 0;         // the WIN_CERTIFICATE
  Bytes message;                   // the signed message it holds
  DerMap map;                      // of the message
  bool lengthCountsPadding = false;

  std::size_t MessageAt() const { return tableAt + 8; }
  // The file with message in place of the signed message: the entry's
  // length, the alignment bytes and the directory entry's size made to fit,
  // as a signing tool writes them.
  Bytes WithMessage(const Bytes &replacement) const;
  // The bytes of map[index], whole.
  Bytes Element(int index) const;
};

// The little-endian 32-bit fields of a PE image and its table.
void Put32(Bytes &bytes, std::size_t at, std::size_t value);
std::size_t Get32(const Bytes &bytes, std::size_t at);

// Reads a signed program whose table holds one signed message.
bool ReadSignedProgram(const std::wstring &path, SignedProgram &program);

// What an element of a signed message is, by where it lies.
bool IsCertificateSet(const DerMap &map, int index); // SignedData's [0]
bool IsCarriedCertificate(const DerMap &map, int index);
bool IsUnsignedAttributeSet(const DerMap &map, int index); // SignerInfo's [1]
bool IsUnsignedAttribute(const DerMap &map, int index);
// An AlgorithmIdentifier that no signer signs: SignedData's digest
// algorithms, a signer's digest and signature algorithms.
bool IsUnsignedAlgorithm(const DerMap &map, int index);
// A certificate whose issuer is its subject: a root, when one is carried.
bool IsSelfIssued(const Bytes &bytes, const DerMap &map, int certificate);

// The outermost signer's SignerInfo.
int OutermostSigner(const DerMap &map);
// Its unsigned attribute of the type (the OBJECT IDENTIFIER's whole
// encoding), or -1.
int UnsignedAttributeOf(const Bytes &bytes, const DerMap &map, int signer,
                        const Bytes &type);

} // namespace launchtest
