// The MSI packages' custom action for the machine policy: turns the property
// ALLOWEDORIGINS ("a;b;c") into temporary rows of the Registry table that
// write the multi-string value AllowedOrigins and a marker of the package's.
// Windows Installer writes those rows, removes them and rolls them back, as it
// does the package's own rows: nothing here touches the registry. A property
// cannot carry the rows' text, as a property's value is not formatted again.
// Built without exceptions and linked with no runtime but the system's:
// msiexec loads it on every Windows the product supports. So its buffers come
// from the process heap, each held by an owner like every handle here.
#include "common/UniqueResource.h"

#include <windows.h>
// The installer's headers need windows.h first.
#include <msi.h>
#include <msidefs.h>
#include <msiquery.h>

namespace {

#define POLICY_KEY L"SOFTWARE\\Policies\\Palomir\\Plugin"
#define POLICY_VALUE L"AllowedOrigins"
constexpr wchar_t kComponent[] = L"AllowedOriginsPolicy";
constexpr wchar_t kMarkerValue[] = L"PolicyWritten";

void CloseMsiHandle(MSIHANDLE handle) { MsiCloseHandle(handle); }
void CloseMsiView(MSIHANDLE view) {
  MsiViewClose(view);
  MsiCloseHandle(view);
}
void FreeHeapText(wchar_t *text) { HeapFree(GetProcessHeap(), 0, text); }

using UniqueMsiHandle =
    UniqueResource<NullHandleTraits<MSIHANDLE, CloseMsiHandle>>;
using UniqueMsiView = UniqueResource<NullHandleTraits<MSIHANDLE, CloseMsiView>>;
using HeapText = UniqueResource<NullHandleTraits<wchar_t *, FreeHeapText>>;

HeapText AllocateText(SIZE_T units) {
  return HeapText(static_cast<wchar_t *>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, units * sizeof(wchar_t))));
}

// The property's value; empty (null) when it cannot be read.
HeapText GetProperty(MSIHANDLE session, const wchar_t *name) {
  wchar_t none[1] = L"";
  DWORD length = 0;
  const UINT status = MsiGetPropertyW(session, name, none, &length);
  if (status == ERROR_SUCCESS)
    length = 0;
  else if (status != ERROR_MORE_DATA)
    return HeapText();
  HeapText value = AllocateText(length + 1);
  if (!value)
    return value;
  length += 1;
  if (MsiGetPropertyW(session, name, value.get(), &length) != ERROR_SUCCESS)
    return HeapText();
  return value;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool IsFormatting(wchar_t c) {
  return c == L'[' || c == L']' || c == L'{' || c == L'}';
}

// The row's formatted text for the list: "[~]a[~]b[~]", which Windows Installer
// writes as a multi-string replacing any value there (one entry too). Entries
// are the list's parts between ';', without the blanks around them; empty ones
// are left out, and so is one holding a character that formatted text
// interprets ([ ] { }), so that an entry can only ever be its own string. The
// product judges the rest. An empty text for no entry; null without memory.
HeapText RowText(const wchar_t *list) {
  const SIZE_T length = lstrlenW(list);
  // Each entry costs at most itself and one separator.
  HeapText text = AllocateText(4 * length + 8);
  if (!text)
    return text;
  SIZE_T out = 0;
  for (SIZE_T start = 0; start <= length;) {
    SIZE_T end = start;
    while (end < length && list[end] != L';')
      ++end;
    SIZE_T first = start;
    SIZE_T last = end;
    while (first < last && IsBlank(list[first]))
      ++first;
    while (last > first && IsBlank(list[last - 1]))
      --last;
    bool plain = true;
    for (SIZE_T i = first; i < last; ++i)
      plain = plain && !IsFormatting(list[i]);
    if (plain && last > first) {
      lstrcpyW(text.get() + out, L"[~]");
      out += 3;
      for (SIZE_T i = first; i < last; ++i)
        text.get()[out++] = list[i];
    }
    start = end + 1;
  }
  if (out > 0)
    lstrcpyW(text.get() + out, L"[~]");
  return text;
}

// A temporary row of the Registry table, for the component of the policy.
UINT InsertRow(MSIHANDLE view, const wchar_t *id, const wchar_t *key,
               const wchar_t *name, const wchar_t *value) {
  const UniqueMsiHandle record(MsiCreateRecord(6));
  if (record && MsiRecordSetStringW(record.get(), 1, id) == ERROR_SUCCESS &&
      MsiRecordSetInteger(record.get(), 2, msidbRegistryRootLocalMachine) ==
          ERROR_SUCCESS &&
      MsiRecordSetStringW(record.get(), 3, key) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record.get(), 4, name) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record.get(), 5, value) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record.get(), 6, kComponent) == ERROR_SUCCESS)
    return MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, record.get());
  return ERROR_INSTALL_FAILURE;
}

// The policy's row, and the marker's beside the registration (in the key that
// the property PolicyMarkerKey names), which tells a later removal that this
// package wrote the policy. A removal's rows need no policy text.
UINT InsertRows(MSIHANDLE session, const wchar_t *text) {
  const UniqueMsiHandle database(MsiGetActiveDatabase(session));
  const HeapText markerKey = GetProperty(session, L"PolicyMarkerKey");
  UniqueMsiView view;
  if (database && markerKey && *markerKey.get() &&
      MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `Registry`, `Root`, `Key`, `Name`, "
                           L"`Value`, `Component_` FROM `Registry`",
                           view.put()) == ERROR_SUCCESS &&
      MsiViewExecute(view.get(), 0) == ERROR_SUCCESS &&
      InsertRow(view.get(), L"AllowedOriginsPolicy", POLICY_KEY, POLICY_VALUE,
                *text ? text : nullptr) == ERROR_SUCCESS)
    return InsertRow(view.get(), L"AllowedOriginsMarker", markerKey.get(),
                     kMarkerValue, L"HKLM\\" POLICY_KEY L"\\" POLICY_VALUE);
  return ERROR_INSTALL_FAILURE;
}

bool PropertyIs(MSIHANDLE session, const wchar_t *name,
                const wchar_t *expected) {
  const HeapText value = GetProperty(session, name);
  return value &&
         (expected ? lstrcmpiW(value.get(), expected) == 0 : *value.get() != 0);
}

} // namespace

// Installing with a list: its rows, which Windows Installer writes. Removing
// everything, where the install wrote the policy (the search for the marker
// set POLICYWRITTEN): the same rows, which it deletes. Anything else: no row,
// and the policy is left as it is.
extern "C" __declspec(dllexport) UINT
    __stdcall AddAllowedOriginsRows(MSIHANDLE session) {
  const HeapText list = GetProperty(session, L"ALLOWEDORIGINS");
  const HeapText text = list ? RowText(list.get()) : HeapText();
  if (!text)
    return ERROR_INSTALL_FAILURE;
  if (*text.get() || (PropertyIs(session, L"REMOVE", L"ALL") &&
                      PropertyIs(session, L"POLICYWRITTEN", nullptr)))
    return InsertRows(session, text.get());
  return ERROR_SUCCESS;
}
