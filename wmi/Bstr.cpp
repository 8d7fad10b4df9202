// BSTR construction with the failures turned into _com_error.
#include "wmi/Bstr.h"

#include <comdef.h>

#include <string>

UniqueBstr MakeBstr(const wchar_t *text) {
  UniqueBstr bstr(::SysAllocString(text));
  if (!bstr)
    throw _com_error(E_OUTOFMEMORY);
  return bstr;
}

namespace {

// The converter may fail without setting the last-error value: the error
// raised must still be a failure, never S_OK.
_com_error WideningFailure() {
  const DWORD code = ::GetLastError();
  return _com_error(HRESULT_FROM_WIN32(
      code != ERROR_SUCCESS ? code : ERROR_NO_UNICODE_TRANSLATION));
}

} // namespace

UniqueBstr MakeBstrFromAnsi(const char *text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length == 0)
    throw WideningFailure();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) == 0)
    throw WideningFailure();
  return MakeBstr(wide.c_str());
}
