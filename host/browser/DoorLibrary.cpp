// Loading the door library and serving it through two files.
#include "host/browser/DoorLibrary.h"

#include "host/accounting/Interception.h"
#include "host/accounting/PlatformLedger.h"
#include "host/util/HostText.h"

#include <cstdint>
#include <cstring>

namespace nphost {
namespace {

// A per-process name in the temporary folder: for example, process 412 with suffix -input gives
// nphost-door-412-input there. The process id keeps concurrent nphost runs apart.
std::wstring ScratchPath(const wchar_t *suffix) {
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, length) + L"nphost-door-" +
         std::to_wstring(GetCurrentProcessId()) + suffix;
}

// Creates or truncates the file and writes all bytes in one call. It is true only when the handle
// opened and every byte was written, so an empty input still leaves an empty file behind.
bool WriteWhole(const std::wstring &path, const std::string &bytes) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

// Reads until end of file or a failed read. A file that cannot be opened gives an empty string,
// just as an empty file does.
std::string ReadWhole(const std::wstring &path) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  char piece[65536];
  DWORD read = 0;
  while (file && ReadFile(file.get(), piece, sizeof piece, &read, nullptr) &&
         read > 0)
    bytes.append(piece, read);
  return bytes;
}

} // namespace

std::unique_ptr<DoorLibrary> DoorLibrary::Load(const std::wstring &path,
                                               std::string &error) {
  std::unique_ptr<DoorLibrary> door(new DoorLibrary);
  door->m_module.reset(LoadLibraryW(path.c_str()));
  if (!door->m_module) {
    error = "LoadLibraryW failed for " + Utf8ForMessage(path);
    return nullptr;
  }
  // The imports are routed through the test browser before the serving function is ever looked up
  // or called, so the long runs see its platform calls and can fail them.
  if (!InterceptImports(door->m_module.get())) {
    error =
        "the imports of " + Utf8ForMessage(path) + " could not be intercepted";
    return nullptr;
  }
  platform::BeginCall();
  door->m_serve = reinterpret_cast<ServeFunction>(reinterpret_cast<void *>(
      GetProcAddress(door->m_module.get(), "PalomirServeFrames")));
  if (door->m_serve == nullptr) {
    error = Utf8ForMessage(path) + " does not export PalomirServeFrames";
    return nullptr;
  }
  // The scratch paths are set only when loading succeeded. On an early return they stay empty, and
  // the destructor's deletes of them simply fail.
  door->m_inputPath = ScratchPath(L"-input");
  door->m_outputPath = ScratchPath(L"-output");
  return door;
}

DoorLibrary::~DoorLibrary() {
  DeleteFileW(m_inputPath.c_str());
  DeleteFileW(m_outputPath.c_str());
}

int DoorLibrary::Serve(const std::string &input, std::string &output,
                       const std::vector<std::wstring> &caller) {
  // Cleared first, so a -1 from a failed write leaves `output` empty rather than stale.
  output.clear();
  if (!WriteWhole(m_inputPath, input))
    return -1;
  int code = -1;
  {
    // The inner scope closes both handles before the output is read back. The output file is
    // opened with no sharing, so ReadWhole could not open it while `out` lives. The input is
    // reopened for reading from its start, to serve as the door's standard input.
    const UniqueFileHandle in(CreateFileW(m_inputPath.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    const UniqueFileHandle out(CreateFileW(m_outputPath.c_str(), GENERIC_WRITE,
                                           0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in || !out)
      return -1;
    // Pointers into `caller`'s strings, which stay valid because `caller` outlives the call. An
    // empty caller passes a count of 0.
    std::vector<const wchar_t *> args;
    for (const std::wstring &arg : caller)
      args.push_back(arg.c_str());
    platform::BeginCall();
    code = m_serve(in.get(), out.get(), args.data(), args.size());
  }
  // Read whatever the exit code is, so anything the door wrote before failing still reaches the
  // caller.
  output = ReadWhole(m_outputPath);
  return code;
}

std::vector<std::wstring> DevelopmentCaller() {
  return {L"C:\\Palomir\\com.palomir.plugin.json", L"extension@palomir.test"};
}

// For example, payload "abc" gives 7 bytes: the length 3 as four bytes in native order, then a, b,
// c.
std::string Frame(const std::string &payload) {
  const uint32_t length = static_cast<uint32_t>(payload.size());
  return std::string(reinterpret_cast<const char *>(&length), sizeof length) +
         payload;
}

// An empty input yields true with no frames, and a zero length yields an empty frame.
bool SplitFrames(const std::string &bytes, std::vector<std::string> &frames) {
  frames.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    uint32_t length = 0;
    // Fewer than four bytes left cannot hold a length: the bytes end inside a header.
    if (bytes.size() - at < sizeof length)
      return false;
    std::memcpy(&length, bytes.data() + at, sizeof length);
    at += sizeof length;
    // The remaining bytes are compared against the length, so at + length is never formed before
    // it is known to fit. For example, 7 bytes holding the length 5 leave 3 after the header, and
    // the split fails.
    if (bytes.size() - at < length)
      return false;
    frames.push_back(bytes.substr(at, length));
    at += length;
  }
  return true;
}

} // namespace nphost
