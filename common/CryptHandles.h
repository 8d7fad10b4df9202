// Owners for CryptoAPI handles and contexts.
#pragma once

#include "common/UniqueResource.h"

#include <wincrypt.h>
#include <windows.h>

namespace detail {
// The flags argument is reserved and must be 0; the release's own result is not looked at.
inline void ReleaseCryptProv(HCRYPTPROV h) { ::CryptReleaseContext(h, 0); }
inline void DestroyCryptHash(HCRYPTHASH h) { ::CryptDestroyHash(h); }
inline void DestroyCryptKey(HCRYPTKEY h) { ::CryptDestroyKey(h); }
// With flags 0 the store closes without forcing out certificates that are still referenced, so a
// context taken from it stays usable until it is freed on its own.
inline void CloseCertStore(HCERTSTORE h) { ::CertCloseStore(h, 0); }
inline void CloseCryptMsg(HCRYPTMSG h) { ::CryptMsgClose(h); }
// Drops one reference to the certificate context; the context is freed when the last reference
// goes.
inline void FreeCertContext(PCCERT_CONTEXT c) {
  ::CertFreeCertificateContext(c);
}
// Likewise drops one reference to the chain context.
inline void FreeCertChain(PCCERT_CHAIN_CONTEXT c) {
  ::CertFreeCertificateChain(c);
}
} // namespace detail

using UniqueCryptProv =
    UniqueResource<NullHandleTraits<HCRYPTPROV, detail::ReleaseCryptProv>>;
using UniqueCryptHash =
    UniqueResource<NullHandleTraits<HCRYPTHASH, detail::DestroyCryptHash>>;
using UniqueCryptKey =
    UniqueResource<NullHandleTraits<HCRYPTKEY, detail::DestroyCryptKey>>;
using UniqueCertStore =
    UniqueResource<NullHandleTraits<HCERTSTORE, detail::CloseCertStore>>;
using UniqueCryptMsg =
    UniqueResource<NullHandleTraits<HCRYPTMSG, detail::CloseCryptMsg>>;
using UniqueCertContext =
    UniqueResource<NullHandleTraits<PCCERT_CONTEXT, detail::FreeCertContext>>;
using UniqueCertChainContext = UniqueResource<
    NullHandleTraits<PCCERT_CHAIN_CONTEXT, detail::FreeCertChain>>;
