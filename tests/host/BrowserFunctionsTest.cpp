// The browser functions as a plug-in calls them through the table: real
// identifier, memory and object semantics, and a ledger that counts misuse
// without crashing.
#include "host/browser/BrowserHost.h"
#include "tests/host/LedgerSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using namespace nphost;

namespace {

// Each test gets its own browser table and a ledger snapshot taken when the fixture is built, so
// Delta() shows only what that test changed in the shared counts.
class BrowserFunctions : public ::testing::Test {
protected:
  NPNetscapeFuncs f = MakeBrowserFuncs();
  Ledger before = CurrentLedger();

  // Each ledger count minus its value at the snapshot; an empty Ledger{} means the test left
  // nothing live and misused nothing.
  Ledger Delta() const { return LedgerSince(before); }
};

TEST_F(BrowserFunctions, StringIdentifiersAreInternedAndGiveFreshCopies) {
  // The empty name and the escaped non-ASCII bytes check that interning and copying handle length
  // zero and multi-byte text in the same way as plain names.
  for (const char *name : {"GetMachineID", "getMachineID", "",
                           "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(name);
    NPIdentifier id = f.getstringidentifier(name);
    ASSERT_NE(id, nullptr);
    // A std::string copy has the same text at a different address, so an equal identifier shows
    // that interning goes by content.
    EXPECT_EQ(f.getstringidentifier(std::string(name).c_str()), id);
    EXPECT_TRUE(f.identifierisstring(id));

    NPUTF8 *first = f.utf8fromidentifier(id);
    NPUTF8 *second = f.utf8fromidentifier(id);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each utf8fromidentifier call hands out a new memalloc block that the caller must memfree, so
    // two calls leave two live blocks.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, name);
    // The block holds the text and its terminating NUL: "GetMachineID" has 12 characters and gives
    // a 13-byte block, and "" gives 1 byte.
    EXPECT_EQ(LiveBlockSize(first), std::strlen(name) + 1);
    EXPECT_EQ(Delta().liveBlocks, 2);
    f.memfree(first);
    f.memfree(second);
    EXPECT_EQ(Delta(), Ledger{});
  }
  // Interning is case-sensitive: names that differ only in letter case get different identifiers.
  EXPECT_NE(f.getstringidentifier("GetMachineID"),
            f.getstringidentifier("getMachineID"));
}

TEST_F(BrowserFunctions, IntIdentifiersHaveNoStringForm) {
  // Zero, a negative value and INT32_MAX check that the value survives the round trip through
  // intfromidentifier.
  for (int32_t value : {0, -1, 7, INT32_MAX}) {
    SCOPED_TRACE(value);
    NPIdentifier id = f.getintidentifier(value);
    EXPECT_EQ(f.getintidentifier(value), id);
    EXPECT_FALSE(f.identifierisstring(id));
    EXPECT_EQ(f.intfromidentifier(id), value);
    // An integer identifier has no string form, so this call answers null and allocates nothing;
    // the empty delta below confirms it.
    EXPECT_EQ(f.utf8fromidentifier(id), nullptr);
  }
  // Integer and string identifiers stay apart even when the text spells the same number.
  EXPECT_NE(f.getintidentifier(7), f.getstringidentifier("7"));
  EXPECT_EQ(Delta(), Ledger{});
}

TEST_F(BrowserFunctions, BatchIdentifiersMatchSingleOnes) {
  const NPUTF8 *names[] = {"a", "b", "a"};
  NPIdentifier ids[3] = {};
  // A name repeated within one batch maps to the same identifier, and each slot equals what a
  // single call for that name gives.
  f.getstringidentifiers(names, 3, ids);
  EXPECT_EQ(ids[0], f.getstringidentifier("a"));
  EXPECT_EQ(ids[1], f.getstringidentifier("b"));
  EXPECT_EQ(ids[2], ids[0]);
}

TEST_F(BrowserFunctions, IdentifiersTheBrowserNeverMadeAreCountedNotRead) {
  int notAnIdentifier = 0;
  NPIdentifier foreign = &notAnIdentifier;
  // A pointer the browser never handed out is not read. Each of the four calls on it or on null
  // adds one to badIdentifiers and answers null or false.
  EXPECT_EQ(f.utf8fromidentifier(foreign), nullptr);
  EXPECT_FALSE(f.identifierisstring(foreign));
  EXPECT_EQ(f.utf8fromidentifier(nullptr), nullptr);
  EXPECT_EQ(f.getstringidentifier(nullptr), nullptr);
  Ledger expected;
  expected.badIdentifiers = 4;
  EXPECT_EQ(Delta(), expected);
}

TEST_F(BrowserFunctions, MemoryMisuseIsCountedWithoutCrashing) {
  // LiveBlockSize reports the requested size of a live block, and 0 once the block is freed.
  void *block = f.memalloc(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LiveBlockSize(block), 10u);
  EXPECT_EQ(Delta().liveBlocks, 1);
  f.memfree(block);
  // The second free of this block and the free of a stack address each add one bad free; a null
  // free adds nothing, which gives badFrees of 2.
  f.memfree(block); // twice
  int onTheStack = 0;
  f.memfree(&onTheStack); // never allocated
  f.memfree(nullptr);     // allowed, as with free
  auto *overrun = static_cast<char *>(f.memalloc(3));
  // Four bytes written into a three-byte block count as one overrun. The block is still released,
  // so liveBlocks ends unchanged.
  std::memcpy(overrun, "abcd", 4);
  f.memfree(overrun);

  Ledger expected;
  expected.badFrees = 2;
  expected.overruns = 1;
  EXPECT_EQ(Delta(), expected);
  EXPECT_EQ(LiveBlockSize(block), 0u);
}

TEST_F(BrowserFunctions, FailNextMemAllocFailsExactlyThatManyPluginCalls) {
  // Only the plug-in's memalloc calls use up the count: the first and the third memalloc fail, the
  // identifier copy between them succeeds, and the fourth memalloc succeeds again.
  FailNextMemAlloc(2);
  EXPECT_EQ(f.memalloc(4), nullptr);
  // The browser's own copies are not aimed at.
  NPUTF8 *name = f.utf8fromidentifier(f.getstringidentifier("x"));
  EXPECT_STREQ(name, "x");
  f.memfree(name);
  EXPECT_EQ(f.memalloc(4), nullptr);
  void *third = f.memalloc(4);
  EXPECT_NE(third, nullptr);
  f.memfree(third);
  EXPECT_EQ(Delta(), Ledger{});
}

// A class that counts its allocate and deallocate calls.
struct Counted {
  // The counters are static and never reset, so a test that needs them saves their values before
  // acting.
  static int allocations;
  static int deallocations;
  static NPP lastNpp;
  // Records the NPP passed to createobject so the test can check that it reaches allocate
  // unchanged.
  static NPObject *Allocate(NPP npp, NPClass *) {
    ++allocations;
    lastNpp = npp;
    return new NPObject{};
  }
  static void Deallocate(NPObject *object) {
    ++deallocations;
    delete object;
  }
  // An allocate hook that answers null, used for the failed-creation case.
  static NPObject *Null(NPP, NPClass *) { return nullptr; }
};
int Counted::allocations = 0;
int Counted::deallocations = 0;
NPP Counted::lastNpp = nullptr;

// Only allocate and deallocate are set; every other hook of the class stays null.
NPClass CountedClass() {
  NPClass c = {};
  c.structVersion = NP_CLASS_STRUCT_VERSION;
  c.allocate = Counted::Allocate;
  c.deallocate = Counted::Deallocate;
  return c;
}

TEST_F(BrowserFunctions, ObjectsAreCountedAndDeallocatedAtZero) {
  NPClass aClass = CountedClass();
  NPP_t npp = {};
  // createobject calls the class's allocate, then sets _class and a reference count of 1 on the
  // object it got back.
  NPObject *object = f.createobject(&npp, &aClass);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Counted::allocations, 1);
  EXPECT_EQ(Counted::lastNpp, &npp);
  EXPECT_EQ(object->_class, &aClass);
  EXPECT_EQ(object->referenceCount, 1u);
  EXPECT_EQ(Delta().liveObjects, 1);

  EXPECT_EQ(f.retainobject(object), object);
  EXPECT_EQ(object->referenceCount, 2u);
  f.releaseobject(object);
  EXPECT_EQ(object->referenceCount, 1u);
  EXPECT_EQ(Counted::deallocations, 0);
  f.releaseobject(object);
  EXPECT_EQ(Counted::deallocations, 1);
  EXPECT_EQ(Delta(), Ledger{});

  // The object is already deallocated, so both the release and the retain are refused and counted.
  // That gives badReleases of 2, and deallocate does not run again.
  f.releaseobject(object); // over-release: counted, not deallocated again
  f.retainobject(object);
  EXPECT_EQ(Counted::deallocations, 1);
  Ledger expected;
  expected.badReleases = 2;
  EXPECT_EQ(Delta(), expected);
}

TEST_F(BrowserFunctions, ClassWithoutAllocateGetsTheDefaultAllocation) {
  NPClass aClass = {};
  aClass.structVersion = NP_CLASS_STRUCT_VERSION;
  // With no allocate hook, createobject makes the object itself, and a null NPP is accepted.
  NPObject *object = f.createobject(nullptr, &aClass);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->_class, &aClass);
  EXPECT_EQ(object->referenceCount, 1u);
  f.releaseobject(object);
  EXPECT_EQ(Delta(), Ledger{});
}

TEST_F(BrowserFunctions, FailedCreationGivesNullAndNoObject) {
  NPClass aClass = CountedClass();
  const int allocations = Counted::allocations;
  // The next createobject answers null before the class's allocate is reached.
  FailNextCreateObject();
  EXPECT_EQ(f.createobject(nullptr, &aClass), nullptr);
  EXPECT_EQ(Counted::allocations, allocations); // allocate never ran
  // A null class, and an allocate that answers null, both give null and leave no object live.
  EXPECT_EQ(f.createobject(nullptr, nullptr), nullptr);
  aClass.allocate = Counted::Null;
  EXPECT_EQ(f.createobject(nullptr, &aClass), nullptr);
  EXPECT_EQ(Delta(), Ledger{});
}

TEST_F(BrowserFunctions, ReleaseVariantValueFreesWhatTheVariantOwns) {
  NPClass aClass = CountedClass();
  const int deallocations = Counted::deallocations;
  auto *bytes = static_cast<char *>(f.memalloc(3));
  std::memcpy(bytes, "ab", 3);
  static const char foreign[] = "ab";

  // The four variants cover each case of ownership: a memalloc string that is freed, a static
  // string that cannot be freed and counts as a bad variant, an object released down to
  // deallocation, and an integer with nothing to free.
  NPVariant variants[4] = {};
  variants[0].type = NPVariantType_String;
  variants[0].value.stringValue = NPString{bytes, 2};
  variants[1].type = NPVariantType_String;
  variants[1].value.stringValue = NPString{foreign, 2};
  variants[2].type = NPVariantType_Object;
  variants[2].value.objectValue = f.createobject(nullptr, &aClass);
  variants[3].type = NPVariantType_Int32;
  variants[3].value.intValue = 5;
  for (NPVariant &variant : variants) {
    f.releasevariantvalue(&variant);
    // Each variant is set to void after release, whatever it held.
    EXPECT_EQ(variant.type, NPVariantType_Void);
  }
  EXPECT_EQ(Counted::deallocations, deallocations + 1);
  Ledger expected;
  expected.badVariants = 1; // the string that was not from memalloc
  EXPECT_EQ(Delta(), expected);
}

TEST_F(BrowserFunctions, SetExceptionRecordsTheMessage) {
  // A null message is stored as empty text but still marks an exception as set.
  f.setexception(nullptr, "Unknown method");
  EXPECT_TRUE(ExceptionSet());
  EXPECT_EQ(LastException(), "Unknown method");
  f.setexception(nullptr, nullptr);
  EXPECT_TRUE(ExceptionSet());
  EXPECT_EQ(LastException(), "");
}

TEST_F(BrowserFunctions, EveryCallIsCountedAndUnsupportedOnesFail) {
  // Baselines of the process-wide counters, since earlier tests have already called the table.
  const long total = BrowserCallCount();
  const long unsupported = UnsupportedCallCount();
  const long releases =
      BrowserCallCount(offsetof(NPNetscapeFuncs, releaseobject));
  // releaseobject(nullptr) is counted under its own entry and in the total, but not as an
  // unsupported call.
  f.releaseobject(nullptr);
  EXPECT_EQ(BrowserCallCount(offsetof(NPNetscapeFuncs, releaseobject)),
            releases + 1);

  NPP_t npp = {};
  NPVariant result = {};
  // Each entry the test browser does not implement answers its failure value: an error code, null,
  // -1, false or a timer id of 0.
  EXPECT_EQ(f.geturl(&npp, "about:blank", nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(f.uagent(&npp), nullptr);
  EXPECT_EQ(f.write(&npp, nullptr, 1, nullptr), -1);
  EXPECT_EQ(f.getvalue(&npp, NPNVWindowNPObject, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_FALSE(f.invoke(&npp, nullptr, nullptr, nullptr, 0, &result));
  EXPECT_FALSE(f.hasmethod(&npp, nullptr, nullptr));
  EXPECT_EQ(f.scheduletimer(&npp, 10, true, nullptr), 0u);
  EXPECT_EQ(f.getauthenticationinfo(&npp, "", "", 0, "", "", nullptr, nullptr,
                                    nullptr, nullptr),
            NPERR_GENERIC_ERROR);
  f.urlredirectresponse(&npp, nullptr, false);
  // The nine unsupported calls plus the one releaseobject make up the ten added to the total.
  EXPECT_EQ(UnsupportedCallCount(), unsupported + 9);
  EXPECT_EQ(BrowserCallCount(), total + 10);
}

TEST(BrowserTable, OffersEveryEntryOfTheSizeItAnnounces) {
  const NPNetscapeFuncs full = MakeBrowserFuncs();
  EXPECT_EQ(full.size, sizeof(NPNetscapeFuncs));
  EXPECT_EQ(full.version, (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR);
  // Reads the table from geturl onward as an array of pointers; count is the number of
  // pointer-sized slots from geturl to the end of the struct.
  const auto *entries = reinterpret_cast<const void *const *>(&full.geturl);
  const std::size_t count =
      (sizeof(NPNetscapeFuncs) - offsetof(NPNetscapeFuncs, geturl)) /
      sizeof(void *);
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_NE(entries[i], nullptr) << "entry " << i;

  // One byte short of getauthenticationinfo: that entry and all after it are
  // missing, as in a browser with an older table.
  const uint16_t shortSize = Published(196, 392) - 1;
  // With a smaller announced size, entries past that size are left null while the earlier ones
  // stay set; the version is passed through unchanged.
  const NPNetscapeFuncs shorter = MakeBrowserFuncs(shortSize, 0x00FF);
  EXPECT_EQ(shorter.size, shortSize);
  EXPECT_EQ(shorter.version, 0x00FF);
  EXPECT_NE(shorter.setvalueforurl, nullptr);
  EXPECT_EQ(shorter.getauthenticationinfo, nullptr);
  EXPECT_EQ(shorter.urlredirectresponse, nullptr);
}

} // namespace
