// Scratch folders and start records for the launcher's tests.
#include "tests/launcher/Scratch.h"

#include "FixturePaths.h"
#include "bridge/TextConversion.h"
#include "common/WinHandles.h"

#include <cwctype>
#include <fstream>
#include <sstream>

namespace launchtest {

namespace {

// Shared by the folder names and the record names, and incremented before each use, so within one
// process no two scratch folders or record files get the same number; the first one made is 1.
long g_sequence = 0;

// Removes depth first: files and subfolders go before the folder itself, because RemoveDirectoryW
// removes only an empty folder. Each file gets up to 10 s through DeleteWithin, so a program still
// running from the folder can end first. Failures are not reported.
void RemoveTree(const std::wstring &folder) {
  WIN32_FIND_DATAW found;
  const UniqueFindHandle search(
      FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      // Skipping "." and ".." keeps the recursion from walking back into this folder or its
      // parent.
      if (name == L"." || name == L"..")
        continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteWithin(path, 10000);
    } while (FindNextFileW(search.get(), &found));
  }
  // Also runs when the search found nothing, so an empty or half-made folder is still removed.
  RemoveDirectoryW(folder.c_str());
}

// Binary mode hands on the bytes exactly as written, "\r\n" included, for Utf8ToWide and the line
// split in WaitForRecord.
std::string ReadAll(const std::wstring &path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

} // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its answer with a backslash, so the name joins on directly. With process id
  // 4242, the first folder made is "<temp>launcher-4242-1".
  m_path = std::wstring(temp) + L"launcher-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++g_sequence);
  CreateDirectoryW(m_path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(m_path); }

CurrentDirectory::CurrentDirectory(const std::wstring &path) {
  wchar_t previous[MAX_PATH] = {};
  // The old directory is saved before the change and restored in the destructor even when
  // SetCurrentDirectoryW failed. Changed() lets a test see whether the scope really moved.
  GetCurrentDirectoryW(MAX_PATH, previous);
  m_previous = previous;
  m_changed = SetCurrentDirectoryW(path.c_str()) != FALSE;
}

CurrentDirectory::~CurrentDirectory() {
  SetCurrentDirectoryW(m_previous.c_str());
}

std::wstring ScratchFolder::Copy(const std::wstring &source,
                                 const std::wstring &name) const {
  // Each backslash in name marks one folder level, made in order. For "sub\\deep\\x.exe" it makes
  // "sub" and then "sub\\deep"; a folder that already exists just makes the call fail harmlessly.
  for (std::size_t slash = name.find(L'\\'); slash != std::wstring::npos;
       slash = name.find(L'\\', slash + 1))
    CreateDirectoryW((m_path + L"\\" + name.substr(0, slash)).c_str(), nullptr);
  const std::wstring target = m_path + L"\\" + name;
  // FALSE lets the copy overwrite a file of the same name. The target path is returned whether or
  // not the copy succeeded.
  CopyFileW(source.c_str(), target.c_str(), FALSE);
  return target;
}

bool ScratchFolder::Write(const std::wstring &name,
                          const std::vector<unsigned char> &bytes) const {
  // Share mode 0 with CREATE_ALWAYS truncates the old file, and fails while another handle still
  // holds it; that failure becomes false.
  const UniqueFileHandle file(
      CreateFileW((m_path + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

std::wstring ExpectRecordIn(const ScratchFolder &folder) {
  const std::wstring path =
      folder.Path() + L"\\record-" + std::to_wstring(++g_sequence) + L".txt";
  // A variable set in this process's environment is inherited by every child started afterwards,
  // so later launches all write here. The shared sequence gives each call a new name, such as
  // "record-3.txt".
  SetEnvironmentVariableW(fixtures::kRecordVariable, path.c_str());
  return path;
}

// Polls until the record reads whole: under load the file can be seen before
// it can be read, so a first incomplete read is no answer yet.
Record WaitForRecord(const std::wstring &recordPath, DWORD timeoutMs) {
  Record record;
  const DWORD start = GetTickCount();
  for (;;) {
    if (GetFileAttributesW(recordPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::wstring text = Utf8ToWide(ReadAll(recordPath));
      // A record is two '\n'-ended lines: the module path, then the command line. The text
      // "C:\\x.exe\nx.exe a\n" gives first = 8, module "C:\\x.exe" and commandLine "x.exe a".
      const std::size_t first = text.find(L'\n');
      const std::size_t second = first == std::wstring::npos
                                     ? std::wstring::npos
                                     : text.find(L'\n', first + 1);
      if (second != std::wstring::npos) {
        record.present = true;
        record.module = text.substr(0, first);
        record.commandLine = text.substr(first + 1, second - first - 1);
        return record;
      }
    }
    // DWORD subtraction wraps modulo 2^32, so the elapsed time stays right even when GetTickCount
    // wraps around during the wait.
    if (GetTickCount() - start > timeoutMs)
      return record;
    Sleep(20);
  }
}

// Retries every 50 ms and returns true on the first success. A path that does not exist keeps
// failing, so it uses up the whole timeout and returns false.
bool DeleteWithin(const std::wstring &path, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!DeleteFileW(path.c_str())) {
    if (GetTickCount() - start > timeoutMs)
      return false;
    Sleep(50);
  }
  return true;
}

// Compares one character at a time with towlower and does no normalising, so "C:/a" and "C:\\a"
// still differ.
bool SamePath(const std::wstring &a, const std::wstring &b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i]))
      return false;
  }
  return true;
}

} // namespace launchtest
