// What a call writes to standard error (log lines included), for tests of
// warnings that change nothing else. An exception still reaches the test,
// with standard error restored.
//
//   EXPECT_EQ(capturedStderr([&] { copy = source; }), "");
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

template <class F>
std::string capturedStderr(F&& f) {
  testing::internal::CaptureStderr();
  try {
    std::forward<F>(f)();
  } catch (...) {
    testing::internal::GetCapturedStderr();
    throw;
  }
  return testing::internal::GetCapturedStderr();
}
