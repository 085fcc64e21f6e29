// The text of the FatalError that a call throws; a call that does not throw
// fails the test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "utils/FatalError.h"

template <class F>
std::string fatalText(F&& f) {
  try {
    f();
  } catch (const Zantic::FatalError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no FatalError";
  return "(no FatalError)";
}
