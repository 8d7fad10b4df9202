// nmbrowser: plays one of today's browsers against the installed host. It
// looks the host up as that browser does, reads its manifest, starts the host
// the browser's way and sends it requests as the extension would, printing
// each request and answer.
//
//   nmbrowser [--browser chrome|edge|firefox] [--caller ID] --find
//   nmbrowser [--browser ...] [--caller ID] ORIGIN METHOD [ARG...]
//             [-- ORIGIN METHOD [ARG...]]...
//
// --caller names another extension than the built one. Exit codes: 0 found
// (and every request answered, the host ended with 0); 1 a request went
// unanswered or the host ended otherwise; 3 usage; 4 the browser finds no
// host, or its manifest is unfit.
#include "tests/installer/BrowserStart.h"

#include "host/util/HostText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace browsers;

struct Request {
  std::string origin;
  std::string method;
  std::vector<std::string> args;
};

int Usage() {
  std::fputs("usage: nmbrowser [--browser chrome|edge|firefox] [--caller ID] "
             "--find\n"
             "       nmbrowser [--browser ...] [--caller ID] ORIGIN METHOD "
             "[ARG...] [-- ORIGIN METHOD [ARG...]]...\n",
             stderr);
  return 3;
}

std::string Utf8(const std::wstring &wide) {
  return nphost::Utf8ForMessage(wide);
}

// The lookup, place by place, and the manifest the browser would read.
int Find(Browser browser) {
  const std::vector<Registration> found = RegistrationsOf(browser);
  std::printf("%s looks in:\n", NameOf(browser));
  for (const RegistryPlace &place : LookupOrder(browser)) {
    std::string holds = "nothing";
    for (const Registration &registration : found)
      if (registration.place.root == place.root &&
          registration.place.view == place.view)
        holds = Utf8(registration.manifest);
    std::printf("  %s: %s\n", place.Describe().c_str(), holds.c_str());
  }
  if (found.empty()) {
    std::printf("no host is registered for %s\n", NameOf(browser));
    return 4;
  }
  const HostManifest manifest =
      ReadManifest(found.front().manifest, IsChromium(browser));
  std::printf("it reads the first: %s\n", Utf8(found.front().manifest).c_str());
  if (!manifest.fault.empty()) {
    std::printf("and refuses it: %s\n", manifest.fault.c_str());
    return 4;
  }
  std::printf("  name %s, type %s, path %s\n  %s:", manifest.name.c_str(),
              manifest.type.c_str(), Utf8(manifest.path).c_str(),
              IsChromium(browser) ? "allowed_origins" : "allowed_extensions");
  for (const std::string &entry : manifest.allowed)
    std::printf(" %s", entry.c_str());
  std::printf("\n");
  return 0;
}

int Play(Browser browser, const std::string &caller,
         const std::vector<Request> &requests) {
  CBrowserStart start;
  std::string error;
  if (!start.Start(browser, caller, error)) {
    std::printf("%s cannot start the host: %s\n", NameOf(browser),
                error.c_str());
    return 4;
  }
  std::printf("%s found %s\n  and starts: %s\n", NameOf(browser),
              start.Found().place.Describe().c_str(),
              Utf8(start.Host().CommandLine()).c_str());
  int status = 0;
  int id = 0;
  for (const Request &request : requests) {
    const std::string json = hosttest::RequestOf(
        std::to_string(++id), request.origin, request.method, request.args);
    std::string answer;
    if (!start.Host().Send(json) || !start.Host().Receive(answer)) {
      answer = "(no answer)";
      status = 1;
    }
    std::printf("> %s\n< %s\n", json.c_str(), answer.c_str());
  }
  start.Host().CloseInput();
  const DWORD exit = start.Host().WaitExit();
  std::printf("(the host ended with %lu)\n", exit);
  const std::string errors = start.Host().ErrorText();
  if (!errors.empty())
    std::printf("its standard error:\n%s\n", errors.c_str());
  return exit == 0 ? status : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg;
    if (!nphost::WideToUtf8Strict(argv[i], arg))
      return Usage();
    args.push_back(arg);
  }
  Browser browser = Browser::Chrome;
  std::string caller;
  std::size_t next = 0;
  for (; next + 1 < args.size() && args[next].rfind("--", 0) == 0 &&
         args[next] != "--find";
       next += 2) {
    if (args[next] == "--caller") {
      caller = args[next + 1];
      continue;
    }
    if (args[next] != "--browser")
      return Usage();
    const std::string &name = args[next + 1];
    if (name == "chrome")
      browser = Browser::Chrome;
    else if (name == "edge")
      browser = Browser::Edge;
    else if (name == "firefox")
      browser = Browser::Firefox;
    else
      return Usage();
  }
  if (next < args.size() && args[next] == "--find")
    return next + 1 == args.size() ? Find(browser) : Usage();
  std::vector<Request> requests;
  while (next < args.size()) {
    if (next + 1 >= args.size())
      return Usage();
    Request request{args[next], args[next + 1], {}};
    for (next += 2; next < args.size() && args[next] != "--"; ++next)
      request.args.push_back(args[next]);
    ++next; // the "--"
    requests.push_back(request);
  }
  return requests.empty() ? Usage() : Play(browser, caller, requests);
}
