// The records of a validation path and its findings: one step of a path
// (a member or key by name, or a sequence element by index) and one finding
// with the text of the path where it was recorded.
#pragma once

#include <cstddef>
#include <string>

namespace visitor {
namespace trace {

struct StackFrame {
  enum class HandleType : int {
    Name = 0,
    Index = 1,
  };

  static StackFrame named(const std::string& name) {
    StackFrame frame;
    frame.handle = HandleType::Name;
    frame.name = name;
    return frame;
  }
  static StackFrame indexed(std::size_t index) {
    StackFrame frame;
    frame.handle = HandleType::Index;
    frame.index = index;
    return frame;
  }

  /// Set by makeObject when an object step runs in this frame.
  bool has_type = false;
  std::string type_name;
  HandleType handle = HandleType::Name;
  std::string name;
  std::size_t index = 0;
};

struct Note {
  std::string message;
  std::string path;
};

} // namespace trace
} // namespace visitor
