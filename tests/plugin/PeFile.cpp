// Reads an image file by hand: every offset is checked against the file, so a
// damaged file is reported, never read past.
#include "tests/plugin/PeFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace imagecheck {
namespace {

// Holds the whole file in memory; every read is bounds-checked, so a bad offset throws instead of
// reading past the buffer.
class FileBytes {
public:
  explicit FileBytes(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}

  template <typename T> T At(std::uint64_t offset) const {
    // Compares size minus offset only after checking offset is not past the end, so offset plus
    // sizeof(T) cannot overflow; a 100-byte file allows a 4-byte read at 96 but not at 97.
    if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T))
      throw std::runtime_error("the file ends inside a header or table");
    T value;
    // Copying into a local means a header struct can be read at any offset, aligned or not.
    std::memcpy(&value, m_bytes.data() + offset, sizeof(T));
    return value;
  }
  std::string CString(std::uint64_t offset) const {
    if (offset >= m_bytes.size())
      throw std::runtime_error("a name lies outside the file");
    const char *begin = m_bytes.data() + offset;
    const char *end = std::find(begin, m_bytes.data() + m_bytes.size(), '\0');
    // A name's NUL must lie inside the file; a name that runs off the end is rejected instead of
    // being read to the buffer's end.
    if (end == m_bytes.data() + m_bytes.size())
      throw std::runtime_error("a name runs to the end of the file");
    return std::string(begin, end);
  }
  std::uintmax_t Size() const { return m_bytes.size(); }

private:
  std::vector<char> m_bytes;
};

std::vector<char> ReadAll(const std::wstring &path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open the file");
  // Reads the file in binary mode; an empty file gives an empty vector, and the first header read
  // then throws.
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Lower-cases only ASCII A to Z and leaves other bytes as they are, so library names map the same
// way whatever the locale.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  });
  return text;
}

class Image {
public:
  explicit Image(const std::wstring &path) : m_file(ReadAll(path)) {
    const auto dos = m_file.At<IMAGE_DOS_HEADER>(0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE)
      throw std::runtime_error("no MZ header");
    // e_lfanew is a signed LONG; going through uint32 turns a negative value into a large offset
    // that At rejects instead of wrapping around.
    const std::uint64_t nt = static_cast<std::uint32_t>(dos.e_lfanew);
    if (m_file.At<DWORD>(nt) != IMAGE_NT_SIGNATURE)
      throw std::runtime_error("no PE signature");
    m_header = m_file.At<IMAGE_FILE_HEADER>(nt + sizeof(DWORD));
    // The optional header follows the 4-byte signature and the file header, and the section table
    // follows it after SizeOfOptionalHeader bytes taken from the file, not from the struct size.
    m_optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    m_magic = m_file.At<WORD>(m_optional);
    if (m_magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC &&
        m_magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
      throw std::runtime_error("neither a 32- nor a 64-bit optional header");
    m_sections = m_optional + m_header.SizeOfOptionalHeader;
  }

  // Copies the file-header fields, then reads the 32- or 64-bit optional header according to its
  // magic, so Fill sees the matching layout.
  PeFile Read() const {
    PeFile pe;
    pe.fileSize = m_file.Size();
    pe.machine = m_header.Machine;
    pe.characteristics = m_header.Characteristics;
    if (Is64()) {
      const auto opt = Optional<IMAGE_OPTIONAL_HEADER64>();
      Fill(pe, opt);
    } else {
      const auto opt = Optional<IMAGE_OPTIONAL_HEADER32>();
      Fill(pe, opt);
    }
    return pe;
  }

private:
  bool Is64() const { return m_magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }

  template <typename T> T Optional() const {
    // A header shorter than the struct it is read as is refused, so fields past its end are never
    // taken from the section table.
    if (m_header.SizeOfOptionalHeader < sizeof(T))
      throw std::runtime_error("the optional header is cut short");
    return m_file.At<T>(m_optional);
  }

  template <typename T> void Fill(PeFile &pe, const T &opt) const {
    pe.dllCharacteristics = opt.DllCharacteristics;
    pe.majorSubsystemVersion = opt.MajorSubsystemVersion;
    pe.minorSubsystemVersion = opt.MinorSubsystemVersion;
    const auto directory = [&](DWORD index) {
      // Directories at or past NumberOfRvaAndSizes read as empty, so a short directory array gives
      // sizes of 0 and no imports.
      return index < opt.NumberOfRvaAndSizes ? opt.DataDirectory[index]
                                             : IMAGE_DATA_DIRECTORY{};
    };
    pe.relocationsSize = directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size;
    pe.delayImportsSize = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size;
    const DWORD imports =
        directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
    // An image with no import directory keeps an empty table.
    if (imports != 0)
      pe.imports = Imports(imports);
  }

  // The file offset of an address in the loaded image.
  std::uint64_t Offset(DWORD rva) const {
    for (WORD i = 0; i < m_header.NumberOfSections; ++i) {
      const auto section = m_file.At<IMAGE_SECTION_HEADER>(
          m_sections + std::uint64_t(i) * sizeof(IMAGE_SECTION_HEADER));
      // Uses the larger of the virtual and raw sizes, so addresses in a section's zero-filled tail
      // still map; VirtualAddress 0x1000, PointerToRawData 0x400 and rva 0x1010 give offset 0x410.
      const DWORD size =
          std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      // Subtracting before comparing keeps the range test free of overflow near the top of the
      // address range.
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
        return std::uint64_t(section.PointerToRawData) +
               (rva - section.VirtualAddress);
    }
    throw std::runtime_error("an address lies in no section");
  }

  ImportTable Imports(DWORD rva) const {
    ImportTable table;
    for (std::uint64_t at = Offset(rva);;
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto entry = m_file.At<IMAGE_IMPORT_DESCRIPTOR>(at);
      // The descriptor array ends at an entry whose Name is 0, and every descriptor, the
      // terminator included, must lie inside the file.
      if (entry.Name == 0)
        break;
      // Descriptors naming the same library in any letter case merge into one set.
      std::set<std::string> &functions =
          table[Lower(m_file.CString(Offset(entry.Name)))];
      // The name table, or the address table where a linker left none.
      const DWORD thunks = entry.OriginalFirstThunk != 0
                               ? entry.OriginalFirstThunk
                               : entry.FirstThunk;
      if (Is64())
        ReadThunks<ULONGLONG>(thunks, IMAGE_ORDINAL_FLAG64, functions);
      else
        ReadThunks<DWORD>(thunks, IMAGE_ORDINAL_FLAG32, functions);
    }
    return table;
  }

  template <typename Thunk>
  void ReadThunks(DWORD rva, Thunk ordinalFlag,
                  std::set<std::string> &functions) const {
    // A zero thunk ends the list; the thunk width follows the image's bitness, so a 64-bit image
    // is read in 8-byte entries.
    for (std::uint64_t at = Offset(rva);; at += sizeof(Thunk)) {
      const Thunk thunk = m_file.At<Thunk>(at);
      if (thunk == 0)
        break;
      // With the ordinal flag set, the low 16 bits are the ordinal: 0x80000005 in a 32-bit image
      // gives "#5".
      if (thunk & ordinalFlag)
        functions.insert("#" + std::to_string(thunk & 0xFFFF));
      else // IMAGE_IMPORT_BY_NAME: a hint, then the name
        functions.insert(
            m_file.CString(Offset(static_cast<DWORD>(thunk)) + sizeof(WORD)));
    }
  }

  FileBytes m_file;
  IMAGE_FILE_HEADER m_header{};
  // File offset of the optional header; m_sections is the file offset of the section table.
  std::uint64_t m_optional = 0;
  std::uint64_t m_sections = 0;
  WORD m_magic = 0;
};

} // namespace

// The constructor reads the whole file and checks its headers, so a malformed header throws before
// Read; both steps throw std::runtime_error.
PeFile ReadPeFile(const std::wstring &path) { return Image(path).Read(); }

} // namespace imagecheck
