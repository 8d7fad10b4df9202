// The caller's arguments against the built list of extension IDs.
#include "nativehost/CallerCheck.h"

#include "nativehost/BuiltCallers.h"

#include <cwchar>

namespace {

constexpr std::wstring_view kChromiumScheme = L"chrome-extension://";
constexpr std::wstring_view kParentWindow = L"--parent-window=";

// Entries are ASCII (configure checks them), so a wide text equals one
// exactly when it has the same units.
bool Built(std::wstring_view id, bool chromium) {
  const BuiltCallerList list = BuiltExtensionIds();
  for (std::size_t i = 0; i < list.count; ++i) {
    const std::string_view entry = list.entries[i];
    // A Chromium ID is 32 letters a-p; anything else is a Firefox ID.
    const bool entryChromium =
        entry.size() == 32 &&
        entry.find_first_not_of("abcdefghijklmnop") == std::string_view::npos;
    // An entry of the other browser's kind, or of another length, cannot match.
    if (entryChromium != chromium || entry.size() != id.size())
      continue;
    bool same = true;
    for (std::size_t j = 0; j < id.size() && same; ++j)
      same = id[j] == static_cast<wchar_t>(entry[j]);
    if (same)
      return true;
  }
  return false;
}

bool ParentWindow(std::wstring_view arg) {
  if (arg.substr(0, kParentWindow.size()) != kParentWindow)
    return false;
  const std::wstring_view digits = arg.substr(kParentWindow.size());
  // At least one digit is required, so "--parent-window=" alone is refused.
  return !digits.empty() &&
         digits.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

bool ChromiumCaller(const wchar_t *const *args, std::size_t count) {
  const std::wstring_view origin = args[0];
  if (origin.size() <= kChromiumScheme.size() + 1 ||
      origin.substr(0, kChromiumScheme.size()) != kChromiumScheme ||
      origin.back() != L'/')
    return false;
  const std::wstring_view id = origin.substr(
      kChromiumScheme.size(), origin.size() - kChromiumScheme.size() - 1);
  return Built(id, true) &&
         (count == 1 || (count == 2 && ParentWindow(args[1])));
}

bool FirefoxCaller(const wchar_t *const *args, std::size_t count) {
  // The manifest path must not be empty; only the add-on ID is compared against the list.
  return count == 2 && args[0][0] != L'\0' && Built(args[1], false);
}

} // namespace

bool CallerAllowed(const wchar_t *const *args, std::size_t count) {
  if (args == nullptr || count == 0 || count > 2)
    return false;
  // Every pointer is checked before a wstring_view is built from it.
  for (std::size_t i = 0; i < count; ++i)
    if (args[i] == nullptr)
      return false;
  const std::wstring_view first = args[0];
  // Any first argument without the Chromium scheme is judged in the Firefox form.
  if (first.substr(0, kChromiumScheme.size()) == kChromiumScheme)
    return ChromiumCaller(args, count);
  return FirefoxCaller(args, count);
}
