/*
 * Checks that LoadEntryPoints fills typed function pointers by symbol name and returns an empty
 * text on success, else one naming the missing symbols or the library that did not load.
 */
#include "lib/io/Kiv.SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kiv {
namespace {

TEST(SharedLibrary, EntryPointsAreFilledOrWhatIsMissingIsNamed) {
  using TLength = size_t (*)(const char*);
  TLength length = nullptr, absent = nullptr;
  EXPECT_EQ(LoadEntryPoints("libc.so.6", {EntryPoint(length, "strlen")}), "");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);

  std::string missing = LoadEntryPoints("libc.so.6", {EntryPoint(length, "strlen"), EntryPoint(absent, "kiv_no_such_call"),
                                                      EntryPoint(absent, "kiv_nor_this")});
  EXPECT_EQ(missing, "libc.so.6 lacks kiv_no_such_call, kiv_nor_this");
  EXPECT_EQ(absent, nullptr);

  // strlen is a real symbol, so only the library can be at fault.
  std::string unloadable = LoadEntryPoints("libkiv-not-installed.so.9", {EntryPoint(absent, "strlen")});
  EXPECT_NE(unloadable.find("libkiv-not-installed.so.9"), std::string::npos) << unloadable;
  EXPECT_EQ(absent, nullptr);
}

} // namespace
} // namespace kiv
