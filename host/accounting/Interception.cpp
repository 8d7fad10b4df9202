// The interception table and its hooks. Every hook is one instance of a
// template over the import's own signature (its calling convention included):
// it counts the call, fails it when the plan says so, and otherwise calls the
// real function and accounts what the call obtained or released. The rules of
// each import say how it fails and what it obtains or releases.
#include "host/accounting/Interception.h"

#include "host/accounting/CallPlan.h"
#include "host/accounting/ImportTable.h"
#include "host/accounting/PlatformLedger.h"
#include "host/accounting/WbemWrappers.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <type_traits>

namespace nphost {
namespace {

// ---- What a failed or refused call answers, by the function's result type.

template <typename R> R FailureOf(uint32_t code, DWORD lastError) {
  if constexpr (std::is_same_v<R, LONG>) {
    // HRESULTs, and WinVerifyTrust's status: negative is failure.
    return code ? static_cast<LONG>(code) : E_OUTOFMEMORY;
  } else {
    // Null, FALSE, 0: the caller reads why from the last-error value.
    SetLastError(code ? code : lastError);
    return R{};
  }
}

template <typename R> bool Succeeded(R result) {
  if constexpr (std::is_same_v<R, LONG>)
    return result >= 0;
  else
    return result != R{};
}

template <typename T> uintptr_t ValueOf(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uintptr_t>(value);
}

template <std::size_t I, typename... A> auto &Arg(A &...args) {
  return std::get<I>(std::tie(args...));
}

// Keeps the thread's last-error value and errno across the host's own
// bookkeeping, so the plug-in reads what the real function left.
class KeepErrors {
public:
  KeepErrors() : m_lastError(GetLastError()), m_errno(errno) {}
  ~KeepErrors() {
    errno = m_errno;
    SetLastError(m_lastError);
  }

private:
  DWORD m_lastError;
  int m_errno;
};

// ---- Rules. Plain is every import's default: it can fail, with its type's
// failure, and obtains and releases nothing.

struct Plain {
  static constexpr bool kFailable = true;
  template <typename R, typename... A> static R Fail(uint32_t code, A &...) {
    return FailureOf<R>(code, ERROR_NOT_ENOUGH_MEMORY);
  }
  // False: the real function is not to be called (a second release).
  template <typename... A> static bool Before(A &...) { return true; }
  template <typename R, typename... A> static void After(R, A &...) {}
};

// The resource is written through argument I on success.
template <Resource K, std::size_t I> struct ObtainsThrough : Plain {
  template <typename R, typename... A> static void After(R result, A &...args) {
    auto *out = Arg<I>(args...);
    if (Succeeded(result) && out && *out)
      platform::Obtained(K, ValueOf(*out));
  }
};

// The resource is the result.
template <Resource K> struct ObtainsResult : Plain {
  template <typename R, typename... A> static void After(R result, A &...) {
    if (result)
      platform::Obtained(K, ValueOf(result));
  }
};

// The resource obtained through argument I depends on the one of kind P that
// argument J names (out-parameters: J's is obtained in the same call).
template <Resource K, std::size_t I, Resource P, std::size_t J>
struct DependsThrough : Plain {
  template <typename R, typename... A> static void After(R result, A &...args) {
    auto *out = Arg<I>(args...);
    auto *parent = Arg<J>(args...);
    if (Succeeded(result) && out && *out && parent && *parent)
      platform::DependsOn(K, ValueOf(*out), P, ValueOf(*parent));
  }
};

// The result depends on the resource of kind P that argument J is.
template <Resource K, Resource P, std::size_t J>
struct ResultDependsOn : Plain {
  template <typename R, typename... A> static void After(R result, A &...args) {
    if (result)
      platform::DependsOn(K, ValueOf(result), P, ValueOf(Arg<J>(args...)));
  }
};

// The resource written through argument I depends on argument J, of kind P.
template <Resource K, std::size_t I, Resource P, std::size_t J>
struct ObtainedUnder : Plain {
  template <typename R, typename... A> static void After(R result, A &...args) {
    auto *out = Arg<I>(args...);
    if (Succeeded(result) && out && *out)
      platform::DependsOn(K, ValueOf(*out), P, ValueOf(Arg<J>(args...)));
  }
};

// Argument I is released. Releases cannot fail on request: failing one would
// only make the plug-in leak by design.
template <Resource K, std::size_t I> struct Releases : Plain {
  static constexpr bool kFailable = false;
  template <typename... A> static bool Before(A &...args) {
    const auto value = Arg<I>(args...);
    return !value || platform::Released(K, ValueOf(value));
  }
};

template <typename... Rules> struct All : Plain {
  template <typename... A> static bool Before(A &...args) {
    return (Rules::Before(args...) && ...);
  }
  template <typename R, typename... A> static void After(R result, A &...args) {
    (Rules::After(result, args...), ...);
  }
};

struct HeapAllocation : ObtainsResult<Resource::HeapBlock> {
  template <typename R, typename... A> static R Fail(uint32_t, A &...) {
    errno = ENOMEM;
    return nullptr;
  }
};

// realloc keeps a block accounted only when it was: a block from before the
// library was patched stays the runtime's own.
struct HeapReallocation : Plain {
  template <typename R, typename... A> static R Fail(uint32_t, A &...) {
    errno = ENOMEM; // the old block is untouched
    return nullptr;
  }
  static void After(void *result, void *&block, std::size_t &size) {
    const bool accounted =
        !block || platform::Holds(Resource::HeapBlock, ValueOf(block));
    if (!accounted)
      return;
    if (block && (result || size == 0))
      platform::Released(Resource::HeapBlock, ValueOf(block));
    if (result)
      platform::Obtained(Resource::HeapBlock, ValueOf(result));
  }
};

struct OpensFile : Plain {
  template <typename R, typename... A> static R Fail(uint32_t code, A &...) {
    SetLastError(code ? code : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  template <typename... A> static void After(HANDLE result, A &...) {
    if (result != INVALID_HANDLE_VALUE)
      platform::Obtained(Resource::FileHandle, ValueOf(result));
  }
};

struct StartsProcess : Plain {
  template <typename... A> static void After(BOOL started, A &...args) {
    PROCESS_INFORMATION *info = Arg<9>(args...);
    if (!started || !info)
      return;
    platform::Obtained(Resource::ProcessHandle, ValueOf(info->hProcess));
    platform::Obtained(Resource::ThreadHandle, ValueOf(info->hThread));
  }
};

// The search frees the context it goes on from, even when it fails: a failure
// made here must do the same, or the plug-in would be blamed for a leak the
// real function never leaves.
struct FindsCertificate
    : All<ObtainsResult<Resource::Certificate>,
          ResultDependsOn<Resource::Certificate, Resource::CertStore, 0>,
          Releases<Resource::Certificate, 5>> {
  template <typename R, typename... A>
  static R Fail(uint32_t code, A &...args) {
    PCCERT_CONTEXT previous = Arg<5>(args...);
    if (previous &&
        platform::Released(Resource::Certificate, ValueOf(previous)))
      ::CertFreeCertificateContext(previous);
    return Plain::Fail<R>(code, args...);
  }
};

// CertGetNameStringW never answers 0: its failure is an empty name.
struct NamesSubject : Plain {
  template <typename R, typename... A> static R Fail(uint32_t, A &...args) {
    LPWSTR name = Arg<4>(args...);
    if (name && Arg<5>(args...) > 0)
      name[0] = L'\0';
    return 1;
  }
};

// The policy gives its verdict in the status it fills, the call itself
// succeeding: a failure made here is such a verdict (the code, or an untrusted
// root).
struct JudgesChain : Plain {
  template <typename R, typename... A>
  static R Fail(uint32_t code, A &...args) {
    PCERT_CHAIN_POLICY_STATUS status = Arg<3>(args...);
    if (!status)
      return Plain::Fail<R>(code, args...);
    status->dwError = code ? code : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    return TRUE;
  }
};

// A call that cannot fail: it answers nothing a failure could be told by.
struct Infallible : Plain {
  static constexpr bool kFailable = false;
};

struct InitialisesCom : Plain {
  template <typename... A> static void After(HRESULT hr, A &...) {
    if (SUCCEEDED(hr))
      platform::Obtained(Resource::ComInitialisation, GetCurrentThreadId());
  }
};

struct UninitialisesCom : Plain {
  static constexpr bool kFailable = false;
  static bool Before() {
    return platform::Released(Resource::ComInitialisation,
                              GetCurrentThreadId());
  }
};

// The WMI locator is handed out wrapped; see WbemWrappers.h.
struct CreatesInstance : Plain {
  template <typename... A> static void After(HRESULT hr, A &...args) {
    const IID &iid = Arg<3>(args...);
    void **out = Arg<4>(args...);
    if (SUCCEEDED(hr) && out && *out && IsEqualIID(iid, __uuidof(IWbemLocator)))
      *out = wbem::WrapLocator(*out);
  }
};

// The blanket goes on the real proxy behind a wrapper.
struct SetsBlanket : Plain {
  template <typename... A> static bool Before(A &...args) {
    IUnknown *&proxy = Arg<0>(args...);
    proxy = wbem::Unwrap(proxy);
    return true;
  }
};

// VariantInit over a VARIANT that still holds a value loses it.
struct InitialisesVariant : Plain {
  static constexpr bool kFailable = false;
  static bool Before(VARIANTARG *&variant) {
    if (variant && platform::Holds(Resource::Variant, ValueOf(variant)))
      platform::Lost(Resource::Variant, ValueOf(variant));
    return true;
  }
};

struct ChangesVariantType : Plain {
  template <typename... A> static void After(HRESULT hr, A &...args) {
    VARIANTARG *target = Arg<0>(args...);
    if (SUCCEEDED(hr) && target && target != Arg<1>(args...))
      platform::Obtained(Resource::Variant, ValueOf(target));
  }
};

// Registry functions answer an error code, ERROR_SUCCESS for success.
struct RegistryCall : Plain {
  template <typename R, typename... A> static R Fail(uint32_t code, A &...) {
    return static_cast<R>(code ? code : ERROR_OUTOFMEMORY);
  }
};

struct OpensRegistryKey : RegistryCall {
  template <typename... A> static void After(LONG result, A &...args) {
    HKEY *out = Arg<4>(args...);
    if (result == ERROR_SUCCESS && out && *out)
      platform::Obtained(Resource::RegistryKey, ValueOf(*out));
  }
};

// ---- The hook: one instance per import, named by a tag type of its own.

template <typename Rules, typename R, typename Fn, typename... A>
R Through(Fn original, int kind, A... args) {
  const plan::Decision decision = plan::Enter(kind);
  if constexpr (!std::is_void_v<R>) {
    if (decision.fail) {
      const R failed = Rules::template Fail<R>(decision.code, args...);
      if (decision.silent)
        SetLastError(ERROR_SUCCESS);
      return failed;
    }
  }
  if (!Rules::Before(args...)) {
    if constexpr (!std::is_void_v<R>)
      return FailureOf<R>(0, ERROR_INVALID_HANDLE);
    else
      return;
  }
  if constexpr (std::is_void_v<R>) {
    original(args...);
  } else {
    const R result = original(args...);
    const KeepErrors keep;
    Rules::After(result, args...);
    return result;
  }
}

template <typename Fn, typename Rules, typename Tag> struct Hook;

template <typename R, typename... A, typename Rules, typename Tag>
struct Hook<R (*)(A...), Rules, Tag> {
  static inline R (*original)(A...) = nullptr;
  static inline int kind = -1;
  static R Call(A... args) {
    return Through<Rules, R>(original, kind, args...);
  }
};

#if defined(_M_IX86) || defined(__i386__)
// On 32-bit x86 the Windows API is stdcall; elsewhere there is one convention.
template <typename R, typename... A, typename Rules, typename Tag>
struct Hook<R(WINAPI *)(A...), Rules, Tag> {
  static inline R(WINAPI *original)(A...) = nullptr;
  static inline int kind = -1;
  static R WINAPI Call(A... args) {
    return Through<Rules, R>(original, kind, args...);
  }
};
#endif

struct Entry {
  ImportRoute route;
  int *kind;
  bool failable;
};

template <typename Fn, typename Tag, typename Rules>
Entry Route(const char *dll, const char *function) {
  using H = Hook<Fn, Rules, Tag>;
  return Entry{{dll, function, reinterpret_cast<void *>(&H::Call),
                reinterpret_cast<void **>(&H::original)},
               &H::kind,
               Rules::kFailable};
}

// One line per import: its DLL, its name and its rules. The C runtime's
// functions are cdecl and named with their type.
#define NPHOST_ROUTE(dll, function, ...)                                       \
  Route<decltype(&::function), struct function##Import, __VA_ARGS__>(          \
      dll, #function)
#define NPHOST_ROUTE_CDECL(function, Type, ...)                                \
  Route<Type, struct function##Import, __VA_ARGS__>("msvcrt.dll", #function)

const Entry kTable[] = {
    // The C runtime's heap: static libstdc++'s operator new calls malloc,
    // and _strdup's copies are freed with free as well.
    NPHOST_ROUTE_CDECL(malloc, void *(*)(std::size_t), HeapAllocation),
    NPHOST_ROUTE_CDECL(calloc, void *(*)(std::size_t, std::size_t),
                       HeapAllocation),
    NPHOST_ROUTE_CDECL(realloc, void *(*)(void *, std::size_t),
                       HeapReallocation),
    NPHOST_ROUTE_CDECL(_strdup, char *(*)(const char *), HeapAllocation),
    NPHOST_ROUTE_CDECL(free, void (*)(void *),
                       Releases<Resource::HeapBlock, 0>),
    // COM and OLE Automation.
    NPHOST_ROUTE("ole32.dll", CoInitialize, InitialisesCom),
    NPHOST_ROUTE("ole32.dll", CoInitializeSecurity, Plain),
    NPHOST_ROUTE("ole32.dll", CoCreateInstance, CreatesInstance),
    NPHOST_ROUTE("ole32.dll", CoSetProxyBlanket, SetsBlanket),
    NPHOST_ROUTE("ole32.dll", CoUninitialize, UninitialisesCom),
    NPHOST_ROUTE("oleaut32.dll", SysAllocString, ObtainsResult<Resource::Bstr>),
    NPHOST_ROUTE("oleaut32.dll", SysFreeString, Releases<Resource::Bstr, 0>),
    NPHOST_ROUTE("oleaut32.dll", VariantInit, InitialisesVariant),
    NPHOST_ROUTE("oleaut32.dll", VariantChangeType, ChangesVariantType),
    NPHOST_ROUTE("oleaut32.dll", VariantClear, Releases<Resource::Variant, 0>),
    // Hashing.
    NPHOST_ROUTE("advapi32.dll", CryptAcquireContextW,
                 ObtainsThrough<Resource::CryptContext, 0>),
    NPHOST_ROUTE(
        "advapi32.dll", CryptCreateHash,
        All<ObtainsThrough<Resource::CryptHash, 4>,
            ObtainedUnder<Resource::CryptHash, 4, Resource::CryptContext, 0>>),
    NPHOST_ROUTE("advapi32.dll", CryptHashData, Plain),
    NPHOST_ROUTE("advapi32.dll", CryptGetHashParam, Plain),
    NPHOST_ROUTE("advapi32.dll", CryptDestroyHash,
                 Releases<Resource::CryptHash, 0>),
    NPHOST_ROUTE("advapi32.dll", CryptVerifySignatureW, Plain),
    NPHOST_ROUTE("advapi32.dll", CryptDestroyKey,
                 Releases<Resource::CryptKey, 0>),
    NPHOST_ROUTE("advapi32.dll", CryptReleaseContext,
                 Releases<Resource::CryptContext, 0>),
    NPHOST_ROUTE("kernel32.dll", GetVersionExW, Plain),
    // The publisher check.
    NPHOST_ROUTE("wintrust.dll", WinVerifyTrust, Plain),
    NPHOST_ROUTE(
        "crypt32.dll", CryptQueryObject,
        All<ObtainsThrough<Resource::CertStore, 8>,
            ObtainsThrough<Resource::CryptMessage, 9>,
            DependsThrough<Resource::CertStore, 8, Resource::CryptMessage, 9>>),
    NPHOST_ROUTE("crypt32.dll", CertOpenStore,
                 ObtainsResult<Resource::CertStore>),
    NPHOST_ROUTE(
        "crypt32.dll", CryptImportPublicKeyInfo,
        All<ObtainsThrough<Resource::CryptKey, 3>,
            ObtainedUnder<Resource::CryptKey, 3, Resource::CryptContext, 0>>),
    NPHOST_ROUTE("kernel32.dll", GetSystemTimeAsFileTime, Infallible),
    NPHOST_ROUTE("crypt32.dll", CryptMsgGetParam, Plain),
    NPHOST_ROUTE("crypt32.dll", CryptMsgControl, Plain),
    NPHOST_ROUTE("crypt32.dll", CertFindCertificateInStore, FindsCertificate),
    NPHOST_ROUTE("crypt32.dll", CertDuplicateCertificateContext,
                 ObtainsResult<Resource::Certificate>),
    NPHOST_ROUTE("crypt32.dll", CertGetCertificateChain,
                 ObtainsThrough<Resource::CertChain, 7>),
    NPHOST_ROUTE("crypt32.dll", CertVerifyCertificateChainPolicy, JudgesChain),
    NPHOST_ROUTE("crypt32.dll", CertGetNameStringW, NamesSubject),
    NPHOST_ROUTE("crypt32.dll", CertFreeCertificateChain,
                 Releases<Resource::CertChain, 0>),
    NPHOST_ROUTE("crypt32.dll", CertFreeCertificateContext,
                 Releases<Resource::Certificate, 0>),
    NPHOST_ROUTE("crypt32.dll", CertCloseStore,
                 Releases<Resource::CertStore, 0>),
    NPHOST_ROUTE("crypt32.dll", CryptMsgClose,
                 Releases<Resource::CryptMessage, 0>),
    NPHOST_ROUTE("kernel32.dll", LocalAlloc,
                 ObtainsResult<Resource::LocalBlock>),
    NPHOST_ROUTE("kernel32.dll", LocalFree, Releases<Resource::LocalBlock, 0>),
    // Files and processes.
    NPHOST_ROUTE("kernel32.dll", GetFullPathNameW, Plain),
    NPHOST_ROUTE("kernel32.dll", CreateFileW, OpensFile),
    NPHOST_ROUTE("kernel32.dll", GetFileType, Plain),
    NPHOST_ROUTE("kernel32.dll", ReadFile, Plain),
    NPHOST_ROUTE("kernel32.dll", WriteFile, Plain),
    NPHOST_ROUTE("kernel32.dll", GetFileSizeEx, Plain),
    NPHOST_ROUTE("kernel32.dll", IsProcessInJob, Plain),
    NPHOST_ROUTE("kernel32.dll", CreateProcessW, StartsProcess),
    NPHOST_ROUTE("kernel32.dll", CloseHandle,
                 Releases<Resource::FileHandle, 0>),
    // The machine policy of the origin check.
    NPHOST_ROUTE("advapi32.dll", RegOpenKeyExW, OpensRegistryKey),
    NPHOST_ROUTE("advapi32.dll", RegQueryValueExW, RegistryCall),
    NPHOST_ROUTE("advapi32.dll", RegCloseKey,
                 Releases<Resource::RegistryKey, 0>),
    // Text conversions.
    NPHOST_ROUTE("kernel32.dll", MultiByteToWideChar, Plain),
    NPHOST_ROUTE("kernel32.dll", WideCharToMultiByte, Plain),
};

#undef NPHOST_ROUTE
#undef NPHOST_ROUTE_CDECL

constexpr std::size_t kTableSize = sizeof kTable / sizeof kTable[0];

int gMemAlloc = -1;
int gUTF8FromIdentifier = -1;
int gGetValue = -1;

} // namespace

namespace plan {

void RegisterAllKinds() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Entry &entry : kTable)
      *entry.kind = RegisterKind(entry.route.function, entry.failable);
    wbem::RegisterKinds();
    gMemAlloc = RegisterKind("NPN_MemAlloc", true);
    gUTF8FromIdentifier = RegisterKind("NPN_UTF8FromIdentifier", true);
    gGetValue = RegisterKind("NPN_GetValue", true);
  });
}

} // namespace plan

namespace {

bool Routes(HMODULE module, bool patch, bool *found) {
  plan::RegisterAllKinds();
  ImportRoute routes[kTableSize];
  for (std::size_t i = 0; i < kTableSize; ++i)
    routes[i] = kTable[i].route;
  return RouteImports(module, routes, kTableSize, patch, found);
}

} // namespace

bool InterceptImports(HMODULE module) {
  bool found[kTableSize];
  return Routes(module, true, found);
}

std::vector<InterceptedImport> InterceptionTable(HMODULE module) {
  bool found[kTableSize];
  Routes(module, false, found);
  std::vector<InterceptedImport> table;
  for (std::size_t i = 0; i < kTableSize; ++i)
    table.push_back(InterceptedImport{kTable[i].route.dll,
                                      kTable[i].route.function, found[i]});
  return table;
}

namespace browserfaults {

bool FailMemAlloc() {
  plan::RegisterAllKinds();
  return plan::Enter(gMemAlloc).fail;
}

bool FailUTF8FromIdentifier() {
  plan::RegisterAllKinds();
  return plan::Enter(gUTF8FromIdentifier).fail;
}

bool FailGetValue() {
  plan::RegisterAllKinds();
  return plan::Enter(gGetValue).fail;
}

} // namespace browserfaults
} // namespace nphost
