/* The MSI packages' custom action for the machine policy: turns the property
   ALLOWEDORIGINS ("a;b;c") into temporary rows of the Registry table that
   write the multi-string value AllowedOrigins and a marker of the package's.
   Windows Installer writes those rows, removes them and rolls them back, as it
   does the package's own rows: nothing here touches the registry. A property
   cannot carry the rows' text, as a property's value is not formatted again.
   In C, with no runtime but the system's: msiexec loads it on every Windows
   the product supports. */
#include <windows.h>
/* The installer's headers need windows.h first. */
#include <msi.h>
#include <msidefs.h>
#include <msiquery.h>

#define POLICY_KEY L"SOFTWARE\\Policies\\Palomir\\Plugin"
#define POLICY_VALUE L"AllowedOrigins"
#define COMPONENT L"AllowedOriginsPolicy"
#define MARKER_VALUE L"PolicyWritten"

static void *Allocate(SIZE_T bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}
static void Free(void *block) {
  if (block)
    HeapFree(GetProcessHeap(), 0, block);
}

/* The property's value, from the heap (free it), or NULL. */
static WCHAR *GetProperty(MSIHANDLE session, const WCHAR *name) {
  WCHAR none[1] = L"";
  DWORD length = 0;
  WCHAR *value;
  UINT status = MsiGetPropertyW(session, name, none, &length);
  if (status == ERROR_SUCCESS)
    length = 0;
  else if (status != ERROR_MORE_DATA)
    return NULL;
  value = Allocate((length + 1) * sizeof(WCHAR));
  if (!value)
    return NULL;
  length += 1;
  if (MsiGetPropertyW(session, name, value, &length) != ERROR_SUCCESS) {
    Free(value);
    return NULL;
  }
  return value;
}

static BOOL IsBlank(WCHAR c) { return c == L' ' || c == L'\t'; }

/* The row's formatted text for the list: "[~]a[~]b[~]", which Windows Installer
   writes as a multi-string replacing any value there (one entry too). Entries
   are the list's parts between ';', without the blanks around them; empty ones
   are left out, and so is one holding a character that formatted text
   interprets ([ ] { }), so that an entry can only ever be its own string. The
   product judges the rest. An empty text for no entry. From the heap. */
static WCHAR *RowText(const WCHAR *list) {
  SIZE_T length = lstrlenW(list), out = 0, start = 0;
  /* Each entry costs at most itself and one separator. */
  WCHAR *text = Allocate((4 * length + 8) * sizeof(WCHAR));
  if (!text)
    return NULL;
  while (start <= length) {
    SIZE_T end = start, first, last, i;
    BOOL plain = TRUE;
    while (end < length && list[end] != L';')
      ++end;
    first = start;
    last = end;
    while (first < last && IsBlank(list[first]))
      ++first;
    while (last > first && IsBlank(list[last - 1]))
      --last;
    for (i = first; i < last; ++i)
      if (list[i] == L'[' || list[i] == L']' || list[i] == L'{' ||
          list[i] == L'}')
        plain = FALSE;
    if (plain && last > first) {
      lstrcpyW(text + out, L"[~]");
      out += 3;
      for (i = first; i < last; ++i)
        text[out++] = list[i];
    }
    start = end + 1;
  }
  if (out > 0)
    lstrcpyW(text + out, L"[~]");
  return text;
}

/* A temporary row of the Registry table, for the component of the policy. */
static UINT InsertRow(MSIHANDLE view, const WCHAR *id, const WCHAR *key,
                      const WCHAR *name, const WCHAR *value) {
  MSIHANDLE record = MsiCreateRecord(6);
  UINT status = ERROR_INSTALL_FAILURE;
  if (record && MsiRecordSetStringW(record, 1, id) == ERROR_SUCCESS &&
      MsiRecordSetInteger(record, 2, msidbRegistryRootLocalMachine) ==
          ERROR_SUCCESS &&
      MsiRecordSetStringW(record, 3, key) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record, 4, name) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record, 5, value) == ERROR_SUCCESS &&
      MsiRecordSetStringW(record, 6, COMPONENT) == ERROR_SUCCESS)
    status = MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, record);
  if (record)
    MsiCloseHandle(record);
  return status;
}

/* The policy's row, and the marker's beside the registration (in the key that
   the property PolicyMarkerKey names), which tells a later removal that this
   package wrote the policy. A removal's rows need no policy text. */
static UINT InsertRows(MSIHANDLE session, const WCHAR *text) {
  MSIHANDLE database = MsiGetActiveDatabase(session), view = 0;
  WCHAR *markerKey = GetProperty(session, L"PolicyMarkerKey");
  UINT status = ERROR_INSTALL_FAILURE;
  if (database && markerKey && *markerKey &&
      MsiDatabaseOpenViewW(database,
                           L"SELECT `Registry`, `Root`, `Key`, `Name`, "
                           L"`Value`, `Component_` FROM `Registry`",
                           &view) == ERROR_SUCCESS &&
      MsiViewExecute(view, 0) == ERROR_SUCCESS &&
      InsertRow(view, L"AllowedOriginsPolicy", POLICY_KEY, POLICY_VALUE,
                *text ? text : NULL) == ERROR_SUCCESS)
    status = InsertRow(view, L"AllowedOriginsMarker", markerKey, MARKER_VALUE,
                       L"HKLM\\" POLICY_KEY L"\\" POLICY_VALUE);
  if (view) {
    MsiViewClose(view);
    MsiCloseHandle(view);
  }
  if (database)
    MsiCloseHandle(database);
  Free(markerKey);
  return status;
}

static BOOL PropertyIs(MSIHANDLE session, const WCHAR *name,
                       const WCHAR *expected) {
  WCHAR *value = GetProperty(session, name);
  BOOL is = value && (expected ? lstrcmpiW(value, expected) == 0 : *value != 0);
  Free(value);
  return is;
}

/* Installing with a list: its rows, which Windows Installer writes. Removing
   everything, where the install wrote the policy (the search for the marker
   set POLICYWRITTEN): the same rows, which it deletes. Anything else: no row,
   and the policy is left as it is. */
__declspec(dllexport) UINT __stdcall AddAllowedOriginsRows(MSIHANDLE session) {
  WCHAR *list = GetProperty(session, L"ALLOWEDORIGINS");
  WCHAR *text = list ? RowText(list) : NULL;
  UINT status = ERROR_INSTALL_FAILURE;
  if (text) {
    if (*text)
      status = InsertRows(session, text);
    else if (PropertyIs(session, L"REMOVE", L"ALL") &&
             PropertyIs(session, L"POLICYWRITTEN", NULL))
      status = InsertRows(session, text);
    else
      status = ERROR_SUCCESS;
  }
  Free(text);
  Free(list);
  return status;
}
