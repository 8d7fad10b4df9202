// The held file's layout: a program image, not a library, whose certificate
// table holds its signature and nothing else. Small images made here show
// each edge; the signed fixtures show the same on real files.
#include "launcher/ProgramImage.h"

#include "FixturePaths.h"
#include "common/WinHandles.h"
#include "tests/launcher/Scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wintrust.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes value little-endian, low byte first, keeping only its low 16 bits: 0x1234 becomes 0x34
// then 0x12.
void Put16(Bytes &bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Two 16-bit halves, the low one first, so 0x00000400 is stored as 00 04 00 00.
void Put32(Bytes &bytes, std::size_t at, unsigned long value) {
  Put16(bytes, at, value & 0xffff);
  Put16(bytes, at + 2, (value >> 16) & 0xffff);
}

// Little-endian read of four bytes. The top byte is widened to unsigned long before its shift by
// 24, so a byte of 0x80 or more cannot overflow a signed int.
unsigned long Get32(const Bytes &bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<unsigned long>(bytes[at + 3]) << 24;
}

// A program image with headers only, then its certificate table: one entry
// holding a DER SEQUENCE of messageLength bytes in all, zero-padded to 8. The
// cases below that edit the message's length expect its two-byte form.
struct Image {
  // The whole file as it will be written; the offsets below point into it.
  Bytes bytes;
  // Where the MZ header keeps the offset of the PE headers; SoundImage stores 64 there.
  std::size_t lfanewAt = 60;
  // Zero until SoundImage fills them in. Cases then edit the headers through these offsets rather
  // than through fixed numbers.
  std::size_t characteristicsAt = 0, optionalSizeAt = 0, magicAt = 0;
  // securityAt is the security data directory: the table's file offset, then its size 4 bytes on.
  // tableAt is the first entry: its length, its revision at +4, its type at +6 and the DER message
  // at +8.
  std::size_t directoryCountAt = 0, securityAt = 0, tableAt = 0;

  // The size kept in the directory entry, as opposed to the entry's own length.
  void SetTableSize(unsigned long size) { Put32(bytes, securityAt + 4, size); }
  unsigned long TableSize() const { return Get32(bytes, securityAt + 4); }
  void SetEntryLength(unsigned long length) { Put32(bytes, tableAt, length); }
  unsigned long EntryLength() const { return Get32(bytes, tableAt); }
};

// With the defaults a PE32 image has 512 header bytes, then a 1016-byte table: an 8-byte entry
// header, a 1005-byte message and 3 zero bytes of alignment, 1528 bytes in all.
Image SoundImage(bool pe64, unsigned messageLength = 1005,
                 bool lengthCountsPadding = true) {
  Image image;
  image.bytes.assign(512, 0);
  Bytes &b = image.bytes;
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, image.lfanewAt, 64);
  b[64] = 'P';
  b[65] = 'E';
  // The file header starts after the 4-byte "PE\0\0" at 64. Its size of optional header is at +16,
  // its characteristics at +18, and the optional header's magic follows at +20.
  image.characteristicsAt = 64 + 4 + 18;
  image.optionalSizeAt = 64 + 4 + 16;
  image.magicAt = 64 + 4 + 20;
  Put16(b, 64 + 4, pe64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
  Put16(b, image.characteristicsAt,
        IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE);
  Put16(b, image.optionalSizeAt,
        pe64 ? sizeof(IMAGE_OPTIONAL_HEADER64)
             : sizeof(IMAGE_OPTIONAL_HEADER32));
  Put16(b, image.magicAt,
        pe64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  // The directory count sits 92 bytes into a PE32 optional header and 108 into a PE32+ one.
  // Directories follow it at 8 bytes each, and security is the fifth: for PE32, 88 + 92 = 180, and
  // security lies at 180 + 4 + 32 = 216.
  image.directoryCountAt = image.magicAt + (pe64 ? 108 : 92);
  Put32(b, image.directoryCountAt, 16);
  image.securityAt = image.directoryCountAt + 4 + 4 * 8;

  // The table starts right after the 512 header bytes, at the file's end before the resize.
  image.tableAt = b.size();
  const unsigned long signatureEnd = 8 + messageLength;
  // Rounds up to 8: 8 + 1005 = 1013 becomes 1016, while 8 + 1000 = 1008 is kept as it is.
  const unsigned long tableSize = (signatureEnd + 7) & ~7ul;
  b.resize(b.size() + tableSize, 0);
  Put32(b, image.securityAt, static_cast<unsigned long>(image.tableAt));
  image.SetTableSize(tableSize);
  // The entry length either counts the alignment bytes (1016) or stops where the message ends
  // (1013).
  image.SetEntryLength(lengthCountsPadding ? tableSize : signatureEnd);
  Put16(b, image.tableAt + 4, WIN_CERT_REVISION_2_0);
  Put16(b, image.tableAt + 6, WIN_CERT_TYPE_PKCS_SIGNED_DATA);
  // The DER length in its short form where it fits, else in two bytes.
  const std::size_t message = image.tableAt + 8;
  std::size_t content = message + 2;
  b[message] = 0x30;
  // For 100 the content is 98 bytes, below 0x80, so one length byte. For 1005 it is 1001 = 0x03e9,
  // written as 0x82 0x03 0xe9.
  if (messageLength - 2 < 0x80) {
    b[message + 1] = static_cast<unsigned char>(messageLength - 2);
  } else {
    b[message + 1] = 0x82;
    b[message + 2] = static_cast<unsigned char>((messageLength - 4) >> 8);
    b[message + 3] = static_cast<unsigned char>(messageLength - 4);
    content += 2;
  }
  // The content is filler, so only the length bytes make the SEQUENCE well formed. The alignment
  // bytes keep the zeros left by the resize.
  for (std::size_t i = content; i < image.tableAt + signatureEnd; ++i)
    b[i] = 0xab;
  return image;
}

// Writes the image to one file in the scratch folder, reused and overwritten by each call, then
// judges it through a handle opened for reading.
bool Check(const launchtest::ScratchFolder &scratch, const Bytes &bytes) {
  const std::wstring path = scratch.Path() + L"\\image.exe";
  {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr))
      ADD_FAILURE() << "cannot write the image";
  }
  // Shares reading only, so no one can write the file while it is held.
  UniqueFileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return IsProgramImageWithBareSignature(held.get());
}

struct LayoutCase {
  const char *name;
  bool pe64;
  // Edits the sound image built from pe64. Some cases replace it outright with a SoundImage of
  // other sizes.
  std::function<void(Image &)> change;
  bool accepted;
};

TEST(ProgramImage, AcceptsOnlyAProgramWhoseTableHoldsItsSignatureAlone) {
  const auto none = [](Image &) {};
  const LayoutCase cases[] = {
      {"PE32 program", false, none, true},
      {"PE32+ program", true, none, true},
      {"entry length without the alignment bytes", false,
       [](Image &i) { i = SoundImage(false, 1005, false); }, true},
      {"no alignment bytes needed", true,
       [](Image &i) { i = SoundImage(true, 1000); }, true},
      {"short-form message length", false,
       [](Image &i) { i = SoundImage(false, 100); }, true},
      // The kind of image.
      {"library", false,
       [](Image &i) { i.bytes[i.characteristicsAt + 1] |= 0x20; }, false},
      {"not marked executable", true,
       [](Image &i) { i.bytes[i.characteristicsAt] &= ~0x02; }, false},
      {"no MZ", false, [](Image &i) { i.bytes[0] = 'X'; }, false},
      {"no PE signature", false, [](Image &i) { i.bytes[65] = 'X'; }, false},
      {"unknown optional header", false,
       [](Image &i) { Put16(i.bytes, i.magicAt, 0x107); }, false},
      {"optional header ends before the security entry", false,
       [](Image &i) { Put16(i.bytes, i.optionalSizeAt, 96 + 4 * 8); }, false},
      {"four data directories", true,
       [](Image &i) { Put32(i.bytes, i.directoryCountAt, 4); }, false},
      {"headers past the end", false,
       [](Image &i) { Put32(i.bytes, i.lfanewAt, 0x7ffffff0); }, false},
      {"negative header offset", false,
       [](Image &i) { Put32(i.bytes, i.lfanewAt, 0xfffffff0); }, false},
      {"empty file", false, [](Image &i) { i.bytes.clear(); }, false},
      // Where the table lies.
      {"no table", false,
       [](Image &i) {
         // The directory is emptied and the file cut back to its 512 header bytes.
         Put32(i.bytes, i.securityAt, 0);
         i.SetTableSize(0);
         i.bytes.resize(i.tableAt);
       },
       false},
      {"bytes after the table", false,
       [](Image &i) { i.bytes.insert(i.bytes.end(), 8, 0); }, false},
      {"table beyond the end", false,
       [](Image &i) { i.SetTableSize(i.TableSize() + 8); }, false},
      {"table offset wraps past 4 GiB", false,
       [](Image &i) { Put32(i.bytes, i.securityAt, 0xfffffff8); }, false},
      // What the table holds.
      {"non-zero alignment byte", false, [](Image &i) { i.bytes.back() = 1; },
       false},
      {"zero bytes beyond the alignment", false,
       [](Image &i) {
         // Eight more zeros, counted by both the table and the entry, so they lie inside the entry
         // past its alignment.
         i.bytes.insert(i.bytes.end(), 8, 0);
         i.SetTableSize(i.TableSize() + 8);
         i.SetEntryLength(i.EntryLength() + 8);
       },
       false},
      {"payload in the entry after the message", false,
       [](Image &i) {
         // 1024 bytes that both the table and the entry count, after the message's 1005 bytes.
         i.bytes.insert(i.bytes.end(), 1024, 'p');
         i.SetTableSize(i.TableSize() + 1024);
         i.SetEntryLength(i.EntryLength() + 1024);
       },
       false},
      {"a second entry", false,
       [](Image &i) {
         // Appends a copy of the whole one-entry table, so the table grows from 1016 to 2032
         // bytes.
         const Bytes entry(i.bytes.begin() + i.tableAt, i.bytes.end());
         i.bytes.insert(i.bytes.end(), entry.begin(), entry.end());
         i.SetTableSize(i.TableSize() * 2);
       },
       false},
      {"entry shorter than its message", false,
       [](Image &i) { i.SetEntryLength(8 + 1005 - 1); }, false},
      {"entry length between its two forms", false,
       [](Image &i) { i.SetEntryLength(8 + 1005 + 1); }, false},
      {"entry revision 1.0", false,
       [](Image &i) { Put16(i.bytes, i.tableAt + 4, WIN_CERT_REVISION_1_0); },
       false},
      {"entry revision of the page's choice", true,
       [](Image &i) { Put16(i.bytes, i.tableAt + 4, 0x2000); }, false},
      {"entry longer than the table", false,
       [](Image &i) { i.SetEntryLength(i.TableSize() + 1); }, false},
      {"message longer than the table", false,
       [](Image &i) { i.bytes[i.tableAt + 10] += 1; }, false},
      {"message shorter than the table", false,
       [](Image &i) { i.bytes[i.tableAt + 11] -= 8; }, false},
      {"indefinite-length message", false,
       [](Image &i) { i.bytes[i.tableAt + 9] = 0x80; }, false},
      {"five length bytes", false,
       [](Image &i) { i.bytes[i.tableAt + 9] = 0x85; }, false},
      {"not a SEQUENCE", false, [](Image &i) { i.bytes[i.tableAt + 8] = 0x31; },
       false},
      {"an X.509 entry", false,
       [](Image &i) { Put16(i.bytes, i.tableAt + 6, WIN_CERT_TYPE_X509); },
       false},
  };
  launchtest::ScratchFolder scratch;
  for (const LayoutCase &c : cases) {
    // Each case starts from a fresh image, so no edit carries over into the next case.
    Image image = SoundImage(c.pe64);
    c.change(image);
    EXPECT_EQ(Check(scratch, image.bytes), c.accepted) << c.name;
  }
}

// The same layout rules applied to real signed fixtures. other-nesting-good.exe passes here
// because its layout is sound; only its signer is refused elsewhere.
TEST(ProgramImage, RefusesLibrariesAndUnsignedBytesInRealSignedFiles) {
  const std::pair<std::wstring, bool> files[] = {
      {std::wstring(fixtures::kSignedDir) + L"\\good.exe", true},
      {std::wstring(fixtures::kSignedDir) + L"\\other-nesting-good.exe", true},
      {std::wstring(fixtures::kSignedDir) + L"\\good-library.dll", false},
      {fixtures::kUnsignedProgram, false},
      {std::wstring(fixtures::kTableDir) + L"\\appended.exe", false},
      {std::wstring(fixtures::kTableDir) + L"\\grown.exe", false},
      {std::wstring(fixtures::kTableDir) + L"\\second-entry.exe", false},
      {std::wstring(fixtures::kTableDir) + L"\\padded.exe", false},
  };
  for (const auto &file : files) {
    UniqueFileHandle held(CreateFileW(file.first.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // A fixture that cannot be opened ends the test, since its verdict would mean nothing.
    ASSERT_TRUE(held) << testing::PrintToString(file.first);
    EXPECT_EQ(IsProgramImageWithBareSignature(held.get()), file.second)
        << testing::PrintToString(file.first);
  }
}

} // namespace
