// What the plug-in holds of the platform: every resource it obtained through
// an intercepted import or a wrapped WMI object and has not released yet, and
// the blocks of its C runtime's heap allocated since its library was loaded.
// The browser's ledger (BrowserHost.h) reports these counts beside its own.
#pragma once

#include <cstdint>
#include <string>

namespace nphost {

// Each kind is released by one function; the three handle kinds share
// CloseHandle.
enum class Resource {
  HeapBlock,         // malloc, calloc, realloc / free
  CryptContext,      // CryptAcquireContextW / CryptReleaseContext
  CryptHash,         // CryptCreateHash / CryptDestroyHash
  CertStore,         // CryptQueryObject, CertOpenStore / CertCloseStore
  CryptMessage,      // CryptQueryObject / CryptMsgClose
  Certificate,       // CertFindCertificateInStore, CertDuplicate... /
                     // CertFreeCertificateContext
  CertChain,         // CertGetCertificateChain / CertFreeCertificateChain
  FileHandle,        // CreateFileW / CloseHandle
  ProcessHandle,     // CreateProcessW / CloseHandle
  ThreadHandle,      // CreateProcessW / CloseHandle
  LocalBlock,        // LocalAlloc / LocalFree
  Bstr,              // SysAllocString / SysFreeString
  Variant,           // IWbemClassObject::Get, VariantChangeType / VariantClear
  ComInitialisation, // CoInitialize (S_OK, S_FALSE) / CoUninitialize
  WmiObject,         // a WMI interface handed out / its last Release
  RegistryKey,       // RegOpenKeyExW / RegCloseKey
  CryptKey,          // CryptImportPublicKeyInfo / CryptDestroyKey
};

namespace platform {

// `value` names the resource: its handle or pointer, a VARIANT's address, the
// thread's identifier for a COM initialisation (which nests).
void Obtained(Resource kind, uintptr_t value);
// A release through the kind's release function. True when the real function
// is to be called: the value is held, or was never handed out through an
// intercepted import (the C runtime's own handles, blocks from before the
// library was patched). False for a second release of a resource released in
// this call, or a release after its parent's (DependsOn), which is counted
// instead of being passed on.
bool Released(Resource kind, uintptr_t value);
// The held resource `value` depends on the held `parent` it was obtained from
// or under (a hash on its provider context, a certificate on its store, a
// store on its message, a WMI interface on the COM initialisation of its
// apartment) and must be released first. Its release after the parent's is
// counted as a bad release and not passed on, as it could reach what the
// parent's release freed. Nothing is recorded when either is not held.
void DependsOn(Resource kind, uintptr_t value, Resource parentKind,
               uintptr_t parentValue);
// True when the resource is held now.
bool Holds(Resource kind, uintptr_t value);
// A held resource lost without its release: a VARIANT initialised or filled
// again while it still held a value. Counted, and no longer held.
void Lost(Resource kind, uintptr_t value);

// A release of something already gone: a WMI object released once too often,
// or called after its last release.
void CountBadRelease();

// A point in the order in which resources were obtained.
uint64_t Mark();
// Forgets the held resources of `kind` obtained since `mark`, which are not
// the plug-in's to release (the C runtime's lasting state); their releases
// then pass through unseen. Returns how many.
long Disown(Resource kind, uint64_t mark);

// A new script call: releases seen in earlier calls are forgotten, as their
// values may be handed out again.
void BeginCall();

long HeapBlocks();  // plug-in heap blocks allocated since load, not freed
long Resources();   // every other kind, held now
long BadReleases(); // released twice, lost without release, or out of order
// The held resources by kind, e.g. "thread handle x1, VARIANT x1", then the
// releases that came after their parent's ("hash object after provider
// context x1"); empty when there are none.
std::string DescribeHeld();

} // namespace platform
} // namespace nphost
