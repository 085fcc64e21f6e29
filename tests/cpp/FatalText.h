// The text of the exception that a call throws, for tests of "throws with this
// text"; a call that throws nothing fails the test. An exception of another
// type than the one asked for is not caught, so it fails the test as well.
//
//   EXPECT_EQ(fatalText([&] { mesh.addFacet(0, 1, 9); }), "CHECK FAILED: ...");
//   EXPECT_THAT(thrownText<std::invalid_argument>([&] { make(-1); }), HasSubstr("-1"));
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "utils/FatalError.h"

// The what() of the Exception (or an exception derived from it) that f throws.
template <class Exception, class F>
std::string thrownText(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return "(nothing thrown)";
}

// The text of the FatalError that f throws.
template <class F>
std::string fatalText(F&& f) {
  return thrownText<Zantic::FatalError>(std::forward<F>(f));
}
