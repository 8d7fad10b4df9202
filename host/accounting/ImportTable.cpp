// Walks a loaded image's import directory. Everything is read through the
// IMAGE_* types and uintptr_t, so the same code serves 32-bit and 64-bit
// images.
#include "host/accounting/ImportTable.h"

#include <cstdint>
#include <cstring>

namespace nphost {
namespace {

bool SameName(const char *a, const char *b) { return lstrcmpiA(a, b) == 0; }

template <typename T> T *At(HMODULE module, DWORD rva) {
  return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(module) + rva);
}

const IMAGE_IMPORT_DESCRIPTOR *ImportDirectory(HMODULE module) {
  const auto *dos = At<const IMAGE_DOS_HEADER>(module, 0);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE)
    return nullptr;
  const auto *nt = At<const IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE)
    return nullptr;
  const IMAGE_DATA_DIRECTORY &entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0)
    return nullptr;
  return At<const IMAGE_IMPORT_DESCRIPTOR>(module, entry.VirtualAddress);
}

// The slot is in the image's read-only data on most linkers.
bool WriteSlot(void **slot, void *value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old))
    return false;
  *slot = value;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof *slot, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
  return true;
}

void RouteSlot(HMODULE module, const char *dll, const IMAGE_THUNK_DATA *name,
               IMAGE_THUNK_DATA *slot, const ImportRoute *routes,
               std::size_t count, bool patch, bool *found, bool &ok) {
  if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
    return;
  const auto *byName = At<const IMAGE_IMPORT_BY_NAME>(
      module, static_cast<DWORD>(name->u1.AddressOfData));
  const char *function = reinterpret_cast<const char *>(byName->Name);
  for (std::size_t i = 0; i < count; ++i) {
    const ImportRoute &route = routes[i];
    if (!SameName(route.dll, dll) || std::strcmp(route.function, function))
      continue;
    found[i] = true;
    if (!patch)
      return;
    auto **target = reinterpret_cast<void **>(&slot->u1.Function);
    if (*target == route.hook)
      return;
    *route.original = *target;
    ok = WriteSlot(target, route.hook) && ok;
    return;
  }
}

} // namespace

bool RouteImports(HMODULE module, const ImportRoute *routes, std::size_t count,
                  bool patch, bool *found) {
  for (std::size_t i = 0; i < count; ++i)
    found[i] = false;
  const IMAGE_IMPORT_DESCRIPTOR *descriptor = ImportDirectory(module);
  if (!descriptor)
    return true;
  bool ok = true;
  for (; descriptor->Name != 0; ++descriptor) {
    const char *dll = At<const char>(module, descriptor->Name);
    // The name table; an image bound without one names its imports in the
    // address table itself, which is unusable once bound, so it is skipped.
    if (descriptor->OriginalFirstThunk == 0)
      continue;
    const auto *name =
        At<const IMAGE_THUNK_DATA>(module, descriptor->OriginalFirstThunk);
    auto *slot = At<IMAGE_THUNK_DATA>(module, descriptor->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot)
      RouteSlot(module, dll, name, slot, routes, count, patch, found, ok);
  }
  return ok;
}

} // namespace nphost
