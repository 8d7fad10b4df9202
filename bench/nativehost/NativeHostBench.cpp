// Times GetMachineID through the host program kept open (a frame sent, its
// answer read) against the same call through the plug-in in process,
// interleaved in one run, and the host's start: from process creation to its
// first answer. Prints the figures; judges nothing.
// Usage: nativehost_bench [calls] [starts]
#include "host/browser/BrowserHost.h"
#include "host/browser/BuiltPluginPath.h"
#include "host/util/Measure.h"
#include "tests/nativehost/HostProcess.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace hosttest;

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const size_t index =
      static_cast<size_t>(fraction * (values.size() - 1) + 0.5);
  return values[index];
}

void PrintSeries(const char *what, const std::vector<double> &values,
                 const char *unit) {
  std::printf("  %-34s median %.2f %s (p10 %.2f, p90 %.2f)\n", what,
              Percentile(values, 0.5), unit, Percentile(values, 0.1),
              Percentile(values, 0.9));
}

bool Identifier(const std::string &text) {
  return text.find("\"status\\\": 0,") != std::string::npos ||
         text.find("\"status\": 0,") != std::string::npos;
}

bool StartHost(CHostProcess &host) {
  HostStart start;
  start.program = BuiltHostPath();
  start.args = FirefoxCaller();
  std::string error;
  if (!host.Start(start, error)) {
    std::fprintf(stderr, "cannot start the host: %s\n", error.c_str());
    return false;
  }
  return true;
}

// From creation to the first answer, for a request the host refuses at once
// (the start alone) and for GetMachineID (the start and the first WMI
// connection of a process).
bool MeasureStarts(int starts) {
  std::vector<double> refused, identifier;
  for (int i = 0; i < starts; ++i) {
    for (const bool machine : {false, true}) {
      CHostProcess host;
      const double begin = nphost::Now();
      if (!StartHost(host))
        return false;
      const std::string answer = host.Ask(RequestOf(
          "1", machine ? "https://palomir.test" : "https://evil.example",
          "GetMachineID", {}));
      (machine ? identifier : refused)
          .push_back((nphost::Now() - begin) * 1000);
      if (machine ? !Identifier(answer)
                  : answer.find("1510") == std::string::npos) {
        std::fprintf(stderr, "the first answer was %s\n", answer.c_str());
        return false;
      }
    }
  }
  std::printf("The host's start, %d starts each, creation to first answer\n",
              starts);
  PrintSeries("a refused page", refused, "ms");
  PrintSeries("GetMachineID", identifier, "ms");
  return true;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  const int calls = argc > 1 ? std::max(1, _wtoi(argv[1])) : 100;
  const int starts = argc > 2 ? std::max(1, _wtoi(argv[2])) : 10;

  std::string error;
  // The plug-in with its imports direct, as a browser runs it.
  auto library = nphost::PluginLibrary::LoadStarted(
      nphost::BuiltPluginPath(), nphost::kPalomirMimeType, error,
      nphost::Imports::Direct);
  if (!library) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
    return 2;
  }
  nphost::PluginInstance instance(*library);
  if (instance.New() != NPERR_NO_ERROR || !instance.ScriptableObject()) {
    std::fprintf(stderr, "cannot create an instance\n");
    return 2;
  }
  CHostProcess host;
  if (!StartHost(host))
    return 2;
  int id = 0;
  const auto pluginCall = [&instance] {
    return Identifier(instance.Invoke("GetMachineID").text);
  };
  const auto hostCall = [&host, &id] {
    return Identifier(host.Ask(RequestOf(
        std::to_string(++id), "https://palomir.test", "GetMachineID", {})));
  };
  // Warm both: the first WMI connection of a process costs extra.
  if (!pluginCall() || !hostCall()) {
    std::fprintf(stderr, "GetMachineID failed through the plug-in or the "
                         "host\n");
    return 1;
  }
  int status = 0;
  std::vector<double> plugin, hosted, ratio;
  for (int i = 0; i < calls; ++i) {
    double p = 0, h = 0;
    // Alternate which goes first so drift weighs on both alike.
    for (int turn = 0; turn < 2; ++turn) {
      const bool pluginTurn = (turn == 0) == (i % 2 == 0);
      const double start = nphost::Now();
      const bool ok = pluginTurn ? pluginCall() : hostCall();
      (pluginTurn ? p : h) = nphost::Now() - start;
      if (!ok)
        status = 1;
    }
    plugin.push_back(p * 1000);
    hosted.push_back(h * 1000);
    ratio.push_back(h / p);
  }
  std::printf("GetMachineID, %d calls interleaved: the host kept open against "
              "the plug-in in process\n",
              calls);
  PrintSeries("plug-in call", plugin, "ms");
  PrintSeries("host: frame out, answer in", hosted, "ms");
  std::printf("  ratio host/plug-in                 median %.3f (p10 %.3f, "
              "p90 %.3f)\n",
              Percentile(ratio, 0.5), Percentile(ratio, 0.1),
              Percentile(ratio, 0.9));
  if (!MeasureStarts(starts))
    status = 1;
  if (status != 0)
    std::printf("  some calls failed\n");
  return status;
}
