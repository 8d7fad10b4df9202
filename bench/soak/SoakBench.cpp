// Per-call cost of the plug-in against what the platform alone costs, all in
// one run and interleaved round by round, so drift weighs on both sides alike:
// the script bridge against a browser object that does nothing, ExecuteProcess
// refused by the signer check against the bare calls of that check (for an
// unstamped program and for a time-stamped one), and
// GetMachineID against the bare calls of one identifier. Every baseline of a
// command includes what the origin check asks of the browser, and of the
// registry where the page's origin is not on the built list.
// Usage: soak_bench [rounds] [plug-in DLL]
#include "bench/machineid/MachineIdBaseline.h"
#include "common/WinHandles.h"
#include "host/browser/BrowserHost.h"
#include "host/browser/BrowserState.h"
#include "host/browser/BuiltPluginPath.h"
#include "host/runs/RunSupport.h"
#include "host/util/Measure.h"
#include "launcher/Digest.h"
#include "launcher/ProgramImage.h"
#include "launcher/SignedContent.h"
#include "launcher/SignedMessage.h"

#include <FixturePaths.h>

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads as the layout check does: at an offset, through the held handle.
bool ReadAt(HANDLE file, ULONGLONG offset, void *buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

// The security entry of an optional header of either kind (the 64-bit tree's
// programs are PE32+), read as the layout check reads it.
template <typename OptionalHeader>
bool ReadSecurityEntry(HANDLE file, ULONGLONG at, IMAGE_DATA_DIRECTORY &entry) {
  OptionalHeader optional = {};
  constexpr DWORD kEntryEnd =
      offsetof(OptionalHeader, DataDirectory) +
      (IMAGE_DIRECTORY_ENTRY_SECURITY + 1) * sizeof(IMAGE_DATA_DIRECTORY);
  if (!ReadAt(file, at, &optional, kEntryEnd))
    return false;
  entry = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  return true;
}

// The headers' reads, in the layout check's order: DOS header, PE signature,
// file header, optional header magic, the optional header up to the security
// entry.
bool HeaderReads(HANDLE file, IMAGE_DATA_DIRECTORY &table) {
  IMAGE_DOS_HEADER dos = {};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header = {};
  WORD magic = 0;
  return ReadAt(file, 0, &dos, sizeof dos) &&
         ReadAt(file, dos.e_lfanew, &signature, 4) &&
         ReadAt(file, dos.e_lfanew + 4, &header, sizeof header) &&
         ReadAt(file, dos.e_lfanew + 24, &magic, 2) &&
         (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
              ? ReadSecurityEntry<IMAGE_OPTIONAL_HEADER64>(
                    file, dos.e_lfanew + 24, table)
              : ReadSecurityEntry<IMAGE_OPTIONAL_HEADER32>(
                    file, dos.e_lfanew + 24, table));
}

// The reads of the program image's layout check, in its order: the headers,
// the file size, the certificate entry's header, the signed message's DER
// header and its alignment bytes.
bool LayoutReads(HANDLE file) {
  IMAGE_DATA_DIRECTORY table = {};
  LARGE_INTEGER size = {};
  DWORD entry[2] = {};
  unsigned char der[4] = {}, padding[8] = {};
  bool ok = HeaderReads(file, table) && GetFileSizeEx(file, &size);
  ok = ok && ReadAt(file, table.VirtualAddress, entry, 8) &&
       ReadAt(file, table.VirtualAddress + 8, der, 2) &&
       ReadAt(file, table.VirtualAddress + 10, der + 2, 2);
  const DWORD messageEnd = 8 + 4 + (der[2] << 8 | der[3]);
  return ok && (table.Size == messageEnd ||
                ReadAt(file, table.VirtualAddress + messageEnd, padding,
                       table.Size - messageEnd));
}

// The signature check's own reads through its own handle: the headers, the
// signed message's DER header, the message.
bool MessageReads(HANDLE file, std::vector<unsigned char> &message) {
  IMAGE_DATA_DIRECTORY table = {};
  unsigned char der[4] = {};
  return HeaderReads(file, table) &&
         ReadAt(file, table.VirtualAddress + 8, der, 2) &&
         ReadAt(file, table.VirtualAddress + 10, der + 2, 2) &&
         ReadAt(file, table.VirtualAddress + 8, message.data(),
                static_cast<DWORD>(message.size()));
}

// What the check verifies of one signer, read from the file once before the
// timing: the baseline makes only the platform calls with them.
struct SignerInputs {
  DerBytes message; // the signed part, for its certificate store
  SignerInfoParts signer;
  DerBytes content; // what its message digest covers
  ALG_ID algorithm = 0;
};

struct Prepared {
  std::wstring path;
  std::vector<unsigned char> bytes;
  SignerInputs primary;
  bool stamped = false;
  SignerInputs token;
  TimeStampInfo stamp;
  ALG_ID imprintAlgorithm = 0;
};

bool ReadSigner(DerBytes message, SignerInputs &inputs,
                SignedMessageParts &parts) {
  if (!ReadSignedMessage(message, parts))
    return false;
  inputs.message = message;
  inputs.signer = parts.signer;
  inputs.content = parts.content.value;
  inputs.algorithm = DigestAlgorithmOf(parts.signer.digestAlgorithm);
  return inputs.algorithm != 0;
}

// The signed message of a file and, where it has one, its RFC 3161 token.
bool Prepare(const std::wstring &path, Prepared &prepared) {
  prepared.path = path;
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  ImageLayout layout;
  SignedMessageParts parts;
  if (!file || !ReadImageLayout(file.get(), layout) ||
      !ReadSignedMessageBytes(file.get(), layout, prepared.bytes) ||
      !ReadSigner({prepared.bytes.data(), prepared.bytes.size()},
                  prepared.primary, parts))
    return false;
  const SignerAttribute *token = FindAttribute(
      prepared.primary.signer.unauthenticated, "1.3.6.1.4.1.311.3.3.1");
  if (token == nullptr)
    return true;
  SignedMessageParts tokenParts;
  prepared.stamped = true;
  return ReadSigner(token->value, prepared.token, tokenParts) &&
         ReadTimeStampInfo(tokenParts.content.value, prepared.stamp) &&
         (prepared.imprintAlgorithm =
              DigestAlgorithmOf(prepared.stamp.imprintAlgorithm)) != 0;
}

bool Hashed(HCRYPTPROV provider, ALG_ID algorithm, const BYTE *first,
            DWORD firstSize, const BYTE *rest, DWORD restSize,
            HCRYPTHASH &hash) {
  return CryptCreateHash(provider, algorithm, 0, 0, &hash) &&
         CryptHashData(hash, first, firstSize, 0) &&
         (restSize == 0 || CryptHashData(hash, rest, restSize, 0));
}

// A digest compared with its expected value, as the check takes it.
bool DigestOf(HCRYPTPROV provider, ALG_ID algorithm, DerBytes data) {
  HCRYPTHASH hash = 0;
  BYTE value[64];
  DWORD size = sizeof value;
  const bool ok = Hashed(provider, algorithm, data.data,
                         static_cast<DWORD>(data.size), nullptr, 0, hash) &&
                  CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0);
  if (hash)
    CryptDestroyHash(hash);
  return ok;
}

// The signer's certificate (and the search for another), its message digest
// and its signature over the authenticated attributes.
PCCERT_CONTEXT VerifiedSigner(HCRYPTPROV provider, HCERTSTORE store,
                              const SignerInputs &in) {
  BYTE serial[64];
  const DerBytes number = in.signer.serialNumber;
  std::reverse_copy(number.data, number.data + number.size, serial);
  CERT_INFO key = {};
  key.Issuer = {static_cast<DWORD>(in.signer.issuer.size),
                const_cast<BYTE *>(in.signer.issuer.data)};
  key.SerialNumber = {static_cast<DWORD>(number.size), serial};
  PCCERT_CONTEXT signer = CertFindCertificateInStore(
      store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &key, nullptr);
  if (!signer)
    return nullptr;
  PCCERT_CONTEXT twin = CertFindCertificateInStore(
      store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &key,
      CertDuplicateCertificateContext(signer));
  if (twin)
    CertFreeCertificateContext(twin);
  const BYTE setTag = 0x31;
  const DerBytes attributes = in.signer.signedAttributes;
  HCRYPTHASH hash = 0;
  HCRYPTKEY publicKey = 0;
  BYTE reversed[2048];
  const DerBytes signature = in.signer.signature;
  std::reverse_copy(signature.data, signature.data + signature.size, reversed);
  bool ok =
      DigestOf(provider, in.algorithm, in.content) &&
      Hashed(provider, in.algorithm, &setTag, 1, attributes.data + 1,
             static_cast<DWORD>(attributes.size - 1), hash) &&
      CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING,
                               &signer->pCertInfo->SubjectPublicKeyInfo,
                               &publicKey) &&
      CryptVerifySignatureW(hash, reversed, static_cast<DWORD>(signature.size),
                            publicKey, nullptr, 0);
  if (publicKey)
    CryptDestroyKey(publicKey);
  if (hash)
    CryptDestroyHash(hash);
  if (!ok) {
    CertFreeCertificateContext(signer);
    return nullptr;
  }
  return signer;
}

HCERTSTORE MessageStore(DerBytes message) {
  CRYPT_DATA_BLOB blob = {static_cast<DWORD>(message.size),
                          const_cast<BYTE *>(message.data)};
  return CertOpenStore(CERT_STORE_PROV_PKCS7,
                       X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, 0, &blob);
}

// The chain for a purpose at a time, and the policy's verdict on it.
bool ChainAt(PCCERT_CONTEXT certificate, HCERTSTORE store, const char *usage,
             FILETIME time, LPCSTR policy) {
  char requested[64];
  lstrcpynA(requested, usage, sizeof requested);
  LPSTR usages[] = {requested};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, &time, store, &para, 0,
                               nullptr, &chain))
    return false;
  CERT_CHAIN_POLICY_PARA policyPara = {};
  policyPara.cbSize = sizeof policyPara;
  policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof status;
  const bool ok =
      CertVerifyCertificateChainPolicy(policy, chain, &policyPara, &status) &&
      status.dwError == ERROR_SUCCESS;
  CertFreeCertificateChain(chain);
  return ok;
}

// The RFC 3161 token: its store, its signer verified, the imprint of the
// stamped signature, and its authority's chain at the time it attests.
bool TokenCalls(HCRYPTPROV provider, const Prepared &prepared) {
  HCERTSTORE store = MessageStore(prepared.token.message);
  PCCERT_CONTEXT authority =
      store ? VerifiedSigner(provider, store, prepared.token) : nullptr;
  const bool ok = authority &&
                  DigestOf(provider, prepared.imprintAlgorithm,
                           prepared.primary.signer.signature) &&
                  ChainAt(authority, store, szOID_PKIX_KP_TIMESTAMP_SIGNING,
                          prepared.stamp.attested, CERT_CHAIN_POLICY_BASE);
  if (authority)
    CertFreeCertificateContext(authority);
  if (store)
    CertCloseStore(store, 0);
  return ok;
}

// What ExecuteProcess asks of the platform for a program refused at the
// publisher's name, the last rule, in its order and with nothing around it:
// the full path, open and type of the held file, its layout, the platform's
// verdict on the signature, the check's own reading of the signed message,
// the provider and the time, the store, the signer and the search for a
// twin, its digests and signature, the time stamp's (where there is one),
// the chain at the time that counts and its policy, the subject name; then
// every release.
bool SignerCheckBaseline(const Prepared &prepared) {
  wchar_t path[MAX_PATH];
  const wchar_t *given = prepared.path.c_str();
  const DWORD needed = GetFullPathNameW(given, 0, nullptr, nullptr);
  if (needed == 0 || needed > MAX_PATH ||
      GetFullPathNameW(given, MAX_PATH, path, nullptr) != needed - 1)
    return false;
  HANDLE held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE)
    return false;
  bool ok = GetFileType(held) == FILE_TYPE_DISK && LayoutReads(held);

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path;
  WINTRUST_DATA trust = {};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file;
  trust.dwStateAction = WTD_STATEACTION_IGNORE;
  trust.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  ok = ok && WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action,
                            &trust) == ERROR_SUCCESS;

  // The check's own handle, and its reading of the signed message.
  HANDLE own = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::vector<unsigned char> message(prepared.bytes.size());
  ok = ok && own != INVALID_HANDLE_VALUE && MessageReads(own, message);
  HCRYPTPROV provider = 0;
  FILETIME now = {};
  ok = ok && CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT);
  GetSystemTimeAsFileTime(&now);
  HCERTSTORE store = ok ? MessageStore(prepared.primary.message) : nullptr;
  PCCERT_CONTEXT signer =
      store ? VerifiedSigner(provider, store, prepared.primary) : nullptr;
  ok = signer && (!prepared.stamped || TokenCalls(provider, prepared)) &&
       ChainAt(signer, store, szOID_PKIX_KP_CODE_SIGNING,
               prepared.stamped ? prepared.stamp.attested : now,
               CERT_CHAIN_POLICY_AUTHENTICODE);
  if (ok) {
    wchar_t name[256];
    const DWORD length = CertGetNameStringW(
        signer, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    CertGetNameStringW(signer, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                       std::min<DWORD>(length, 256));
  }
  if (signer)
    CertFreeCertificateContext(signer);
  if (store)
    CertCloseStore(store, 0);
  if (provider)
    CryptReleaseContext(provider, 0);
  if (own != INVALID_HANDLE_VALUE)
    CloseHandle(own);
  CloseHandle(held);
  return ok;
}

// What the origin check asks of the browser: the document's origin, then the
// text freed.
bool AskOrigin(const NPNetscapeFuncs &browser, NPP npp) {
  char *text = nullptr;
  const bool ok =
      browser.getvalue(npp, NPNVdocumentOrigin, &text) == NPERR_NO_ERROR &&
      text;
  browser.memfree(text);
  return ok;
}

// What it asks of the registry for an origin the built list lacks: the
// machine policy's list, read as the check reads it.
bool PolicyRead() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Palomir\\Plugin",
                    0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, bytes = 0;
  bool ok = RegQueryValueExW(key, L"AllowedOrigins", nullptr, &type, nullptr,
                             &bytes) == ERROR_SUCCESS;
  std::wstring units(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD read = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  ok = ok && RegQueryValueExW(key, L"AllowedOrigins", nullptr, &type,
                              reinterpret_cast<BYTE *>(&units[0]),
                              &read) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// A call from a page of another origin.
std::function<bool()> FromOrigin(const char *origin,
                                 std::function<bool()> call) {
  return [origin, call] {
    nphost::SetPageOrigin(nphost::OriginOf(origin));
    const bool ok = call();
    nphost::SetPageOrigin(nphost::PageOrigin());
    return ok;
  };
}

// A browser object that answers every call at once: the cost of the
// browser's side of a script call, which the bridge is measured against.
bool InvokeNothing(NPObject *, NPIdentifier, const NPVariant *, uint32_t,
                   NPVariant *) {
  return true;
}
bool HasEverything(NPObject *, NPIdentifier) { return true; }

// One script call as the test browser makes it, on any object.
bool ScriptCall(NPObject *object, NPIdentifier name,
                const std::vector<NPVariant> &args, std::string *text) {
  NPVariant result;
  result.type = NPVariantType_Void;
  result.value.objectValue = nullptr;
  NPClass *aClass = object->_class;
  if (!aClass->hasMethod(object, name))
    return false;
  const bool ok = aClass->invoke(object, name, args.data(),
                                 static_cast<uint32_t>(args.size()), &result);
  if (text && result.type == NPVariantType_String)
    text->assign(result.value.stringValue.UTF8Characters,
                 result.value.stringValue.UTF8Length);
  nphost::state::ReleaseVariantValue(&result);
  return ok;
}

struct Series {
  const char *name;
  std::function<bool()> subject;
  std::function<bool()> baseline;
  int repeat; // calls per round, so that one round is long enough to time
};

struct Samples {
  std::vector<double> subject, baseline, ratio;
};

double Timed(const std::function<bool()> &call, int repeat, bool &ok) {
  const double start = nphost::Now();
  for (int i = 0; i < repeat; ++i)
    ok = call() && ok;
  return (nphost::Now() - start) / repeat;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 30;
  const std::wstring path = argc > 2 ? argv[2] : nphost::BuiltPluginPath();
  std::string error;
  // Its imports direct, as a browser runs it: the test browser's accounting
  // would be measured too.
  auto library = nphost::PluginLibrary::LoadStarted(
      path, nphost::kPalomirMimeType, error, nphost::Imports::Direct);
  if (!library) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  {
    nphost::PluginInstance instance(*library);
    NPObject *object = instance.New() == NPERR_NO_ERROR
                           ? instance.ScriptableObject()
                           : nullptr;
    NPClass nothingClass = {};
    nothingClass.structVersion = 3;
    nothingClass.hasMethod = HasEverything;
    nothingClass.invoke = InvokeNothing;
    NPObject *nothing =
        object ? nphost::state::CreateObject(instance.Npp(), &nothingClass)
               : nullptr;
    if (!nothing) {
      std::fprintf(stderr, "cannot create an instance\n");
      return 2;
    }
    const NPIdentifier unknown = nphost::StringIdentifier("noSuchMethod");
    const NPIdentifier valueOf = nphost::StringIdentifier("valueOf");
    const NPIdentifier execute = nphost::StringIdentifier("ExecuteProcess");
    const NPIdentifier machineId = nphost::StringIdentifier("GetMachineID");
    // Refused at the publisher's name, the last rule: an unstamped program,
    // and a time-stamped one.
    Prepared wrongSigner;
    Prepared stampedWrongSigner;
    if (!Prepare(std::wstring(fixtures::kSignedDir) + L"\\other.exe",
                 wrongSigner) ||
        !Prepare(std::wstring(fixtures::kCorpusRefusedDir) +
                     L"\\other-publisher-stamped.exe",
                 stampedWrongSigner) ||
        !stampedWrongSigner.stamped) {
      std::fprintf(stderr, "cannot read the signed test programs\n");
      return 2;
    }
    // The texts the variants point into live as long as the run.
    const std::string refusedPath(wrongSigner.path.begin(),
                                  wrongSigner.path.end());
    const std::string stampedPath(stampedWrongSigner.path.begin(),
                                  stampedWrongSigner.path.end());
    const std::vector<NPVariant> refusedArgs = {
        nphost::StringVariant(refusedPath), nphost::StringVariant("x")};
    const std::vector<NPVariant> stampedArgs = {
        nphost::StringVariant(stampedPath), nphost::StringVariant("x")};
    const auto answered = [](const char *expected) {
      return [expected](const std::string &text) {
        return text.find(expected) != std::string::npos;
      };
    };
    const auto call = [](NPObject *target, NPIdentifier name,
                         const std::vector<NPVariant> &args,
                         std::function<bool(const std::string &)> check) {
      return [=] {
        std::string text;
        return ScriptCall(target, name, args, &text) && (!check || check(text));
      };
    };
    const auto none = [nothing, unknown] {
      return ScriptCall(nothing, unknown, {}, nullptr);
    };
    const NPNetscapeFuncs browser = nphost::MakeBrowserFuncs();
    NPP npp = instance.Npp();
    const auto origin = [&browser, npp] { return AskOrigin(browser, npp); };
    const auto signerCheck = [&wrongSigner] {
      return SignerCheckBaseline(wrongSigner);
    };
    const auto stampedCheck = [&stampedWrongSigner] {
      return SignerCheckBaseline(stampedWrongSigner);
    };
    // The policy adds one origin for the run.
    constexpr char kPolicyOrigin[] = "https://bench-policy.test";
    if (!nphost::WriteOriginPolicy(HKEY_LOCAL_MACHINE,
                                   {L"https://bench-policy.test"})) {
      std::fprintf(stderr, "cannot write the machine policy\n");
      return 2;
    }

    Series series[] = {
        {"bridge: unknown name", call(object, unknown, {}, nullptr), none,
         2000},
        {"bridge: valueOf", call(object, valueOf, {}, nullptr), none, 2000},
        {"bridge: envelope of a refusal (no arguments)",
         call(object, execute, {}, answered("\"FALSE\", \"status\": 9999")),
         none, 2000},
        {"ExecuteProcess refused by the signer check",
         call(object, execute, refusedArgs,
              answered("\"FALSE\", \"status\": 9999")),
         [&] { return origin() && signerCheck(); }, 5},
        {"  the same, the program time-stamped",
         call(object, execute, stampedArgs,
              answered("\"FALSE\", \"status\": 9999")),
         [&] { return origin() && stampedCheck(); }, 5},
        {"  the same, page's origin from the policy",
         FromOrigin(kPolicyOrigin,
                    call(object, execute, refusedArgs,
                         answered("\"FALSE\", \"status\": 9999"))),
         [&] { return origin() && PolicyRead() && signerCheck(); }, 5},
        {"GetMachineID",
         call(object, machineId, {}, answered("\"status\": 0,")),
         [&] { return origin() && MachineIdBaselineCall(); }, 1},
        {"a page on no list, refused",
         FromOrigin("https://evil.example",
                    call(object, execute, refusedArgs,
                         answered("\"FALSE\", \"status\": 1510"))),
         [&] { return origin() && PolicyRead() && none(); }, 2000},
    };
    // Warm both sides: first calls load libraries and fill caches. Every
    // baseline succeeds: the signer's name, where the plug-in refuses, is
    // read but not compared.
    for (Series &s : series) {
      if (!s.subject() || !s.baseline()) {
        std::fprintf(stderr, "%s: the call or its baseline failed\n", s.name);
        status = 1;
      }
    }
    constexpr std::size_t kSeries = sizeof series / sizeof series[0];
    Samples samples[kSeries];
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t k = 0; k < kSeries; ++k) {
        const Series &s = series[k];
        bool ok = true;
        double subject = 0, baseline = 0;
        // Alternate which side goes first.
        if (round % 2 == 0) {
          subject = Timed(s.subject, s.repeat, ok);
          baseline = Timed(s.baseline, s.repeat, ok);
        } else {
          baseline = Timed(s.baseline, s.repeat, ok);
          subject = Timed(s.subject, s.repeat, ok);
        }
        if (!ok)
          status = 1;
        samples[k].subject.push_back(subject * 1e6);
        samples[k].baseline.push_back(baseline * 1e6);
        samples[k].ratio.push_back(subject / baseline);
      }
    }
    std::printf("%d rounds, interleaved; per call, medians over the rounds "
                "(min..max of the ratio)\n",
                rounds);
    for (std::size_t k = 0; k < kSeries; ++k) {
      const Samples &m = samples[k];
      const std::size_t n = m.ratio.size();
      std::printf("  %-46s %10.1f us  baseline %10.1f us  ratio %6.2f "
                  "(%.2f..%.2f)\n",
                  series[k].name, nphost::Median(m.subject, 0, n),
                  nphost::Median(m.baseline, 0, n),
                  nphost::Median(m.ratio, 0, n),
                  *std::min_element(m.ratio.begin(), m.ratio.end()),
                  *std::max_element(m.ratio.begin(), m.ratio.end()));
    }
    std::printf("  (bridge baseline: a browser object that answers at once; "
                "signer baseline: the check's platform calls alone; "
                "GetMachineID baseline: COM, WMI, two queries, one hash; "
                "each command's baseline asks the browser for the origin, and "
                "reads the policy where the origin is not built in)\n");
    if (status)
      std::printf("  some calls failed\n");
    nphost::state::ReleaseObject(nothing);
    if (!nphost::RemoveOriginPolicy(HKEY_LOCAL_MACHINE)) {
      std::fprintf(stderr, "cannot remove the machine policy\n");
      status = 1;
    }
  }
  return status;
}
