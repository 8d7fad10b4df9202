// Fault injection and observation through the plug-in's own imports. Every
// plug-in library the test browser loads has the imports of its interception
// table routed through the browser (see ImportTable.h); the WMI objects that
// the plug-in's CoCreateInstance hands out are wrapped, and the browser's own
// NPN_MemAlloc, NPN_UTF8FromIdentifier and NPN_GetValue take part too. Each of
// these is a kind of call, named as the function is ("CreateProcessW",
// "IWbemServices::ExecQuery", "NPN_MemAlloc"), that can be counted, failed and
// observed. What the plug-in obtains through them is accounted in the ledger
// (BrowserHost.h), so that nothing it takes outlives a call unseen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nphost {

// Every kind of call that can be failed, in the table's order: the imports,
// then the WMI methods, then the browser's functions.
std::vector<std::string> FailableKinds();
bool IsFailableKind(const std::string &kind);

// Fails the calls `first` .. `first + count - 1` of `kind` counted since the
// last ResetCalls (from 1). A failed call does not reach the real function; it
// answers its kind's failure: null, FALSE or 0 with the last-error value set,
// INVALID_HANDLE_VALUE for CreateFileW, or an HRESULT (WinVerifyTrust: a
// status); CertVerifyCertificateChainPolicy succeeds with the code as the
// policy's verdict. `code` chooses the HRESULT, status or last-error value; 0
// takes the kind's own (E_OUTOFMEMORY, ERROR_NOT_ENOUGH_MEMORY, ENOMEM for the
// heap). Returns false for a kind that cannot fail.
bool FailCalls(const std::string &kind, long first, long count = 1,
               uint32_t code = 0);
// The same, but the failure leaves the last-error value at 0 (ERROR_SUCCESS),
// as a platform function may when it fails without saying why.
bool FailCallsSilently(const std::string &kind, long first, long count = 1);
// Runs `observer` inside every call of `kind` that is not failed, just before
// the real function (a WMI method: before the real method).
void ObserveCalls(const std::string &kind, std::function<void()> observer);
// Clears the planned failures, the observers and the counts of calls.
void ResetCalls();
// Calls of `kind` since the last ResetCalls; failed ones included.
long CallCount(const std::string &kind);
// True when a planned failure has been injected since the last ResetCalls.
bool FailureInjected();
// Failures injected so far in this process, per kind.
long InjectedFailures(const std::string &kind);

// One entry of the interception table, and whether a module imports it.
struct InterceptedImport {
  std::string dll;
  std::string function;
  bool imported;
};
// Routes the table's imports of `module` through the browser. Called by
// PluginLibrary::Load right after LoadLibraryW; false when a slot could not be
// written.
bool InterceptImports(HMODULE module);
// The table, each entry marked by whether `module` imports it.
std::vector<InterceptedImport> InterceptionTable(HMODULE module);

namespace browserfaults {
// For the browser's table: true when this call of the kind is to fail.
bool FailMemAlloc();
bool FailUTF8FromIdentifier();
bool FailGetValue();
} // namespace browserfaults

} // namespace nphost
