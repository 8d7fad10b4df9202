// Each browser's way of starting a host, after its own lookup.
#include "tests/installer/BrowserStart.h"

#include "host/util/HostText.h"
#include "nativehost/BuiltCallers.h"

namespace browsers {
namespace {

// Each char becomes one wchar_t, which leaves only ASCII text unchanged.
std::wstring Widen(const std::string &ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// Splits at the last backslash only, so a path without one gives an empty folder.
std::wstring FolderOf(const std::wstring &path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Firefox's job: the host and what it starts end with the job, unless they
// break away from it, which the job allows.
HANDLE FirefoxJob() {
  // If CreateJobObjectW fails, the null handle is returned as is and no limits are set.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  // With KILL_ON_JOB_CLOSE, the job's processes end once every handle to the job is closed.
  // BREAKAWAY_OK lets a child started with CREATE_BREAKAWAY_FROM_JOB leave the job.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (job != nullptr)
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
  return job;
}

} // namespace

// Returns the first built extension id whose kind, as judged by IsChromiumExtensionId, matches
// `chromium`, or an empty string when none matches.
std::string BuiltCaller(bool chromium) {
  const BuiltCallerList callers = BuiltExtensionIds();
  for (std::size_t i = 0; i < callers.count; ++i)
    if (IsChromiumExtensionId(callers.entries[i]) == chromium)
      return callers.entries[i];
  return std::string();
}

std::vector<std::string> ManifestCallers(bool chromium) {
  std::vector<std::string> callers;
  const BuiltCallerList built = BuiltExtensionIds();
  for (std::size_t i = 0; i < built.count; ++i)
    if (IsChromiumExtensionId(built.entries[i]) == chromium)
      callers.push_back(chromium ? "chrome-extension://" +
                                       std::string(built.entries[i]) + "/"
                                 : built.entries[i]);
  return callers;
}

bool CBrowserStart::Start(Browser browser, const std::string &caller,
                          std::string &error) {
  const std::vector<Registration> found = RegistrationsOf(browser);
  if (found.empty()) {
    error = std::string(NameOf(browser)) + " finds no registration";
    return false;
  }
  // Only the first registration is used, as the browser does, even when a later one would be fit.
  m_found = found.front();
  m_manifest = ReadManifest(m_found.manifest, IsChromium(browser));
  if (!m_manifest.fault.empty()) {
    error = "the manifest " + nphost::Utf8ForMessage(m_found.manifest) +
            " is unfit: " + m_manifest.fault;
    return false;
  }
  // An empty caller falls back to the built id of this browser's kind.
  const std::wstring callerId =
      Widen(caller.empty() ? BuiltCaller(IsChromium(browser)) : caller);
  hosttest::HostStart start;
  start.program = m_manifest.path;
  start.directory = FolderOf(m_manifest.path);
  if (IsChromium(browser)) {
    // Chromium browsers start the host through cmd, passing the caller's origin and
    // --parent-window=0.
    start.throughCmd = true;
    start.args = {L"chrome-extension://" + callerId + L"/",
                  L"--parent-window=0"};
  } else {
    // The job is kept in m_job so that it stays open while this object holds it. Firefox passes
    // the manifest path and the caller id.
    m_job.reset(FirefoxJob());
    start.job = m_job.get();
    start.args = {m_found.manifest, callerId};
  }
  return m_host.Start(start, error);
}

} // namespace browsers
