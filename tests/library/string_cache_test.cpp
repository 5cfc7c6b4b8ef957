// The localized string cache: register, lookup, unregister.
#include <gtest/gtest.h>

#include <cstring>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;

namespace {

// Laid out as the module lays out its own table.
char kName[] = "Camlift";
// The text before the equals sign is a key and the text after it is what a lookup shows. Lookups
// go by position in the table, so the order here must match the ids.
const char* const kStored[] = {
    "$$$/HX/Camlift/LStr/0000=RPF Camera Import",
    "$$$/HX/Camlift/LStr/0001=Unexpected end of file.",
    "$$$/HX/Camlift/LStr/0002=RPF Camera",
    "$$$/HX/Camlift/LStr/0003=Unsupported file type",
    "$$$/HX/Camlift/LStr/0004=No camera data in the file.",
    "$$$/HX/Camlift/LStr/0005=RPF Camera Import Missing suite.",
};

// Builds a fresh six-string table for each test, so a test may alter entries_ as long as it does
// so before relying on a lookup. Registering takes the address of the table pointer, while looking
// up takes the pointer itself.
class StringCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i) entries_[i] = StringTableEntry{kStored[i], 0, 0, 0};
        // The end entry has null text and is included in the count of 7 below, so id 6 is within
        // the count and still has no text.
        entries_[6] = StringTableEntry{nullptr, -1, -1, 0};
        record_ = StringTable{kName, 7, entries_};
        table_ = &record_;
    }
    void TearDown() override {
        // The result is ignored on purpose: some tests never register or have already
        // unregistered, and then this returns an error code. The table lives in the fixture, so no
        // registration should outlast it.
        Y_ZUnregisterLStrCache(&table_);
        // A forced result stays in the library until it is reset, and would otherwise reach the
        // next test.
        lib::SetRegisterResult(0);
    }

    StringTableEntry entries_[7];
    StringTable record_{};
    StringTable* table_ = nullptr;
};

TEST_F(StringCacheTest, LookupsGiveTheEnglishTextInsideTheStoredString) {
    ASSERT_EQ(Y_ZRegisterLStrCache(&table_, 0), 0);
    EXPECT_TRUE(lib::IsRegistered(&table_));
    const char* const english[] = {"RPF Camera Import",
                                   "Unexpected end of file.",
                                   "RPF Camera",
                                   "Unsupported file type",
                                   "No camera data in the file.",
                                   "RPF Camera Import Missing suite."};
    for (int id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        // The pointer matters as well as the text. The last check compares addresses, so a lookup
        // that returned a copy would fail even with equal characters.
        const char* text = Y_ZLookupLStrCache(table_, id, 0, 0);
        EXPECT_STREQ(text, english[id]);
        // A suffix of the module's own string: valid as long as the module is.
        EXPECT_EQ(text, std::strchr(kStored[id], '=') + 1);
    }
}

TEST_F(StringCacheTest, BadIdsAndUnknownTablesGiveEmptyText) {
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 0, 0, 0), "");  // not yet registered
    EXPECT_STREQ(Y_ZLookupLStrCache(nullptr, 0, 0, 0), "");
    ASSERT_EQ(Y_ZRegisterLStrCache(&table_, 0), 0);
    // The ids sit on both sides of the valid range 0 to 5: 6 is the end entry, 7 equals the count,
    // and the extremes catch index arithmetic that overflows.
    for (int id : {-1, 6, 7, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(Y_ZLookupLStrCache(table_, id, 0, 0), "");
    }
    // The copy shares the entries pointer but has its own address, which shows that tables are
    // recognised by identity and not by content.
    StringTable other = record_;
    EXPECT_STREQ(Y_ZLookupLStrCache(&other, 0, 0, 0), "");  // same entries, other table
}

TEST_F(StringCacheTest, EndEntryBeforeTheCountStopsTheLookup) {
    // Entry 4 still has its text, yet its lookup must give nothing because the end entry at 3
    // comes first.
    entries_[3] = StringTableEntry{nullptr, -1, -1, 0};
    ASSERT_EQ(Y_ZRegisterLStrCache(&table_, 0), 0);
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 2, 0, 0), "RPF Camera");
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 3, 0, 0), "");
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 4, 0, 0), "");
}

TEST_F(StringCacheTest, StoredStringWithoutKeyIsShownWhole) {
    entries_[1].text = "no key here";
    // Here the equals sign is found with nothing after it, so the result is empty rather than the
    // whole string.
    entries_[2].text = "trailing=";
    ASSERT_EQ(Y_ZRegisterLStrCache(&table_, 0), 0);
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 1, 0, 0), "no key here");
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 2, 0, 0), "");
}

TEST_F(StringCacheTest, UnregisterForgetsTheTable) {
    ASSERT_EQ(Y_ZRegisterLStrCache(&table_, 0), 0);
    EXPECT_EQ(Y_ZUnregisterLStrCache(&table_), 0);
    EXPECT_FALSE(lib::IsRegistered(&table_));
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 0, 0, 0), "");
    // A second unregister must report that the table is gone, not succeed quietly.
    EXPECT_EQ(Y_ZUnregisterLStrCache(&table_), lib::kErrTableNotRegistered);
}

TEST_F(StringCacheTest, ForcedRegisterResultStillRegisters) {
    // The forced value replaces what the call returns, not what it does, so a caller can see a
    // failure code while the table is in fact registered.
    lib::SetRegisterResult(42);
    EXPECT_EQ(Y_ZRegisterLStrCache(&table_, 0), 42);
    EXPECT_TRUE(lib::IsRegistered(&table_));
    EXPECT_STREQ(Y_ZLookupLStrCache(table_, 0, 0, 0), "RPF Camera Import");
}

TEST_F(StringCacheTest, NullArgumentsAreRefused) {
    EXPECT_EQ(Y_ZRegisterLStrCache(nullptr, 0), lib::kErrTableArgument);
    StringTable* null_table = nullptr;
    EXPECT_EQ(Y_ZRegisterLStrCache(&null_table, 0), lib::kErrTableArgument);
    // A refused pointer must not leave a registration behind.
    EXPECT_FALSE(lib::IsRegistered(&null_table));
    EXPECT_EQ(Y_ZUnregisterLStrCache(nullptr), lib::kErrTableArgument);
}

TEST_F(StringCacheTest, CountsCalls) {
    const lib::Counters before = lib::GetCounters();
    Y_ZRegisterLStrCache(&table_, 0);
    Y_ZLookupLStrCache(table_, 0, 0, 0);
    // Id 9 is out of range and gives empty text, but the call counts all the same, hence the two
    // lookups below.
    Y_ZLookupLStrCache(table_, 9, 0, 0);
    Y_ZUnregisterLStrCache(&table_);
    const lib::Counters after = lib::GetCounters();
    EXPECT_EQ(after.register_calls - before.register_calls, 1);
    EXPECT_EQ(after.lookup_calls - before.lookup_calls, 2);
    EXPECT_EQ(after.unregister_calls - before.unregister_calls, 1);
}

}  // namespace
