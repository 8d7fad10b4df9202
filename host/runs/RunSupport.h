// What the test browser's long runs share: printing, a folder of copies of the
// test programs they call, and the checks that the plug-in holds nothing once
// a call has answered.
#pragma once

#include "host/browser/BrowserHost.h"
#include "host/browser/DoorLibrary.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace nphost {

// One line on stdout, flushed at once so a run that dies shows how far it got.
void Print(const std::string &line);
// UTF-8 to UTF-16, for the paths given on the command line.
std::wstring Widen(const std::string &utf8);

// A fresh folder under the temporary directory holding copies of test
// programs: the run's own, so that its exclusive opens meet no other test's
// handle and no other test meets its handles.
class ScratchCopies {
public:
  // Creates "<temp>\<prefix><process id>".
  bool Make(const std::wstring &prefix, std::string &error);
  // Copies `from` into the folder as `name`; empty on failure, with `error`.
  std::wstring Copy(const std::wstring &from, const std::wstring &name,
                    std::string &error);
  // A path in the folder that names nothing yet.
  std::wstring PathOf(const std::wstring &name) const;
  // Deleting every copy is itself the last check that nothing holds them.
  bool Remove();

private:
  std::wstring m_dir;
  std::vector<std::wstring> m_copies;
};

// True when no handle to the file is open anywhere: an open that shares
// nothing and asks for deletion fails on any other open handle.
bool NoHandleHeld(const std::wstring &path);
// Polls `ready` every 5 ms for up to `seconds`.
bool WaitFor(const std::function<bool()> &ready, double seconds);
bool Exists(const std::wstring &path);
// The first 64 KiB of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring &path);

// The calling thread's COM state is what it was before the run (not
// initialised) when an apartment can be entered afresh: S_OK then.
HRESULT ComProbe();

// The plug-in's C runtime sets up its exception handling on the first
// exception raised in the library on a thread (sorted unwind tables, the
// thread's exception state) and keeps those heap blocks until the thread ends
// or beyond. Raises one, on a short-lived instance of its own with the first
// allocation of an ExecuteProcess call failed, and disowns the blocks the
// runtime kept, which are not the plug-in's to release. Returns how many; -1
// when the call did not fail with "Unknown method".
long SettleExceptionHandling(PluginLibrary &library);
// The same for the host door's library, whose runtime does as the plug-in's:
// serves `frame` with its first allocation failed and disowns what the
// runtime kept. Returns how many; -1 when the failure was not reached.
long SettleExceptionHandling(DoorLibrary &door, const std::string &frame);

// The origin policy value AllowedOrigins under
// HKEY\SOFTWARE\Policies\Palomir\Plugin of `hive`, written in the 64-bit
// view as group policy writes it: the entries as a REG_MULTI_SZ list, or
// another type of value. False when it cannot be written.
bool WriteOriginPolicy(HKEY hive, const std::vector<std::wstring> &entries,
                       DWORD type = REG_MULTI_SZ);
// Removes the policy's two keys again; false when they cannot be.
bool RemoveOriginPolicy(HKEY hive);

// The kinds of call a refused page may still cost: the browser's calls, the C
// runtime's heap, the envelope's text conversion and the origin check's
// registry reads of the machine policy.
bool IsOriginCheckKind(const std::string &kind);
// The work (COM, WMI, CryptoAPI, files, paths, processes: every other kind)
// that calls since the last ResetCalls reached, e.g. "CreateProcessW x1";
// empty when none.
std::string WorkReached();

// 86 (SHA-512) or 27 (SHA-1) characters of A-Z, 0-9, '+' and '/'.
bool IsMachineIdText(const std::string &text);
// One of the failure texts GetMachineID may answer; a code is lower-case hex.
bool IsMachineIdFailureText(const std::string &text);

} // namespace nphost
