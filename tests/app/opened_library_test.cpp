// Libraries opened at run time: what a missing library or function reads like.
#include "app/posix/opened_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ardeno {
namespace {

// The second argument is the package the error names, so a missing library is reported together
// with what to install.
TEST(OpenedLibraryTest, AMissingLibraryNamesItsPackage) {
  auto opened = OpenedLibrary::open("libardeno-nowhere.so.7", "libardeno-nowhere7");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().text.find("the package libardeno-nowhere7 is missing"), std::string::npos)
      << opened.error().text;
}

// find() never fails by itself: a missing symbol leaves the pointer null, and only complete()
// reports it, failing once any lookup has missed.
TEST(OpenedLibraryTest, FoundFunctionsWorkAndAMissingOneFailsTheWhole) {
  auto opened = OpenedLibrary::open("libm.so.6", "libc6");
  ASSERT_TRUE(opened) << opened.error().text;
  double (*cosine)(double) = nullptr;
  opened.value().find(cosine, "cos");
  ASSERT_TRUE(opened.value().complete());
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  void (*absent)() = nullptr;
  opened.value().find(absent, "ardeno_no_such_function");
  EXPECT_EQ(absent, nullptr);
  const auto complete = opened.value().complete();
  ASSERT_FALSE(complete);
  EXPECT_EQ(complete.error().text, "libm.so.6 lacks a function Ardeno needs; update the package libc6");
}

}  // namespace
}  // namespace ardeno
