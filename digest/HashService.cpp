// The hash engine over one CryptoAPI provider context.
#include "digest/HashService.h"

#include "bridge/TextConversion.h"
#include "common/CryptHandles.h"
#include "digest/Base64.h"
#include "digest/HashProvider.h"

#include <utility>
#include <vector>

DWORD ComputeHash(const std::wstring &text, std::wstring &digest,
                  HashAlgorithm algorithm) {
  ::SetLastError(ERROR_SUCCESS);
  if (text.c_str()[0] == L'\0')
    return kHashEmptyText;
  return ComputeHashWith(text, digest,
                         ChooseHashProvider(algorithm, SystemMajorVersion()));
}

DWORD ComputeHashWith(const std::wstring &text, std::wstring &digest,
                      const HashProvider &provider) {
  ::SetLastError(ERROR_SUCCESS);
  // Only the characters before the first NUL count.
  const std::wstring counted(text.c_str());
  if (counted.empty())
    return kHashEmptyText;

  // The holders keep the last-error value across their releases, so every
  // failing step can answer GetLastError after they ran.
  UniqueCryptProv context;
  if (!::CryptAcquireContextW(context.put(), nullptr, provider.name.c_str(),
                              provider.type, CRYPT_VERIFYCONTEXT))
    return ::GetLastError();

  // A text that does not convert would be hashed as no bytes at all: an
  // identifier of nothing, answered as if it were the machine's.
  const std::string utf8 = WideToUtf8(counted);
  if (utf8.empty())
    return ::GetLastError(); // never 0 after a failed conversion
  UniqueCryptHash hash;
  if (!::CryptCreateHash(context.get(), provider.algorithm, 0, 0, hash.put()))
    return ::GetLastError();
  // CryptHashData counts in DWORD; a 64-bit process could hold a longer text,
  // which is hashed in pieces rather than cut.
  const auto *data = reinterpret_cast<const BYTE *>(utf8.data());
  std::size_t left = utf8.size();
  do {
    const DWORD piece = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    if (!::CryptHashData(hash.get(), data, piece, 0))
      return ::GetLastError();
    data += piece;
    left -= piece;
  } while (left > 0);

  DWORD size = 0;
  if (!::CryptGetHashParam(hash.get(), HP_HASHVAL, nullptr, &size, 0))
    return ::GetLastError();
  std::vector<BYTE> value(size, 0);
  if (!::CryptGetHashParam(hash.get(), HP_HASHVAL, value.data(), &size, 0))
    return ::GetLastError();
  value.resize(size);

  std::wstring encoded = Utf8ToWide(Base64Encode(value.data(), value.size()));
  if (encoded.empty())
    return ::GetLastError(); // never 0 after a failed conversion
  digest = std::move(encoded);
  return ERROR_SUCCESS;
}
