// Strict reading: RapidJSON's DOM with its UTF-8 check, then every member by
// name and type.
#include "tests/installer/ManifestFile.h"

#include "common/WinHandles.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <windows.h>

namespace browsers {
namespace {

// Each UTF-8 byte yields at most one UTF-16 unit, so a buffer of the byte count always suffices; a
// four-byte sequence becomes two units.
std::wstring Wide(const std::string &utf8) {
  std::wstring wide(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
      &wide[0], static_cast<int>(wide.size()));
  // MultiByteToWideChar returns 0 for invalid UTF-8 (MB_ERR_INVALID_CHARS) and for empty input, so
  // both give an empty string.
  wide.resize(length > 0 ? length : 0);
  return wide;
}

// The member `name` as a text, or a fault.
bool Text(const rapidjson::Value &object, const char *name, std::string &out,
          std::string &fault) {
  const auto member = object.FindMember(name);
  // A missing member and one that is not a string give the same fault, naming the member.
  if (member == object.MemberEnd() || !member->value.IsString()) {
    fault = std::string("no text \"") + name + "\"";
    return false;
  }
  out.assign(member->value.GetString(), member->value.GetStringLength());
  return true;
}

} // namespace

bool ReadWholeFile(const std::wstring &file, std::string &bytes) {
  const UniqueFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size = {};
  // Files over 1 MiB are refused before any buffer is allocated.
  if (!handle || !GetFileSizeEx(handle.get(), &size) ||
      size.QuadPart > 1024 * 1024)
    return false;
  bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file is read whole without calling ReadFile; otherwise a short read fails.
  return bytes.empty() ||
         (ReadFile(handle.get(), &bytes[0], static_cast<DWORD>(bytes.size()),
                   &read, nullptr) &&
          read == bytes.size());
}

HostManifest ReadManifest(const std::wstring &file, bool chromium) {
  HostManifest manifest;
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) {
    manifest.fault = "the file cannot be read";
    return manifest;
  }
  rapidjson::Document document;
  // The validate flag turns invalid UTF-8 into a parse error, and the explicit length keeps any
  // NUL byte in the text being parsed.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.c_str(),
                                                        bytes.size());
  if (document.HasParseError()) {
    manifest.fault = std::string("not JSON: ") +
                     rapidjson::GetParseError_En(document.GetParseError()) +
                     " at byte " + std::to_string(document.GetErrorOffset());
    return manifest;
  }
  if (!document.IsObject()) {
    manifest.fault = "not an object";
    return manifest;
  }
  const char *list = chromium ? "allowed_origins" : "allowed_extensions";
  std::string path;
  // The checks stop at the first missing text, so the fault names the first of name, description,
  // path and type that is absent.
  if (!Text(document, "name", manifest.name, manifest.fault) ||
      !Text(document, "description", manifest.description, manifest.fault) ||
      !Text(document, "path", path, manifest.fault) ||
      !Text(document, "type", manifest.type, manifest.fault))
    return manifest;
  manifest.path = Wide(path);
  const auto allowed = document.FindMember(list);
  if (allowed == document.MemberEnd() || !allowed->value.IsArray()) {
    manifest.fault = std::string("no list \"") + list + "\"";
    return manifest;
  }
  for (const rapidjson::Value &entry : allowed->value.GetArray()) {
    if (!entry.IsString()) {
      manifest.fault = std::string("an entry of \"") + list + "\" is no text";
      return manifest;
    }
    manifest.allowed.emplace_back(entry.GetString(), entry.GetStringLength());
  }
  // With all five members found, any extra member, such as the other kind's list, raises the count
  // above 5. The fields read so far stay filled.
  if (document.MemberCount() != 5)
    manifest.fault =
        "members beyond name, description, path, type and " + std::string(list);
  return manifest;
}

} // namespace browsers
