// Checked file access shared by every reader and writer of the library.
//
// Writers never leave a half-written file: `replaceFile` writes to a
// temporary file beside the target, checks every write and the close, and
// only then renames it over the target; on failure the old file is intact and
// the temporary is gone. Readers refuse paths with NUL characters (the C
// library would silently cut the path there) and directories.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace Zantic {
namespace files {

/// Throws std::invalid_argument (logged at error level) when `path` holds a
/// NUL character.
void refuseNul(const std::string& path);

/// 0 when `path` names a regular file that can be opened for reading;
/// otherwise the errno value that says why (ENOENT, EACCES, EISDIR, ...), or
/// kNotRegular for a pipe, a device or a socket (the link's target counts).
/// Refuses NUL characters first.
int readError(const std::string& path);
/// The errno value a read error carries for what is not a regular file.
inline constexpr int kNotRegular = EINVAL;
/// The reason of a readError code, as text.
std::string readErrorText(int code);

/// Logs `text` at the fatal level and throws FileError with it.
[[noreturn]] void fail(const std::string& text, int error_number, const std::string& path);

/// The whole contents of a regular file; a file that cannot be opened or
/// read fails (FileError) with "Cannot read <what> <path>: <reason>".
std::string readBytes(const std::string& path, const std::string& what);

/// Where a replacing write failed.
enum class WriteStage { Open, Write };

/// The text of a failed write: the stage and the system's reason.
using WriteFailureText = std::function<std::string(WriteStage stage, const std::string& reason)>;

/// Writes the file `target` through `write`, which fills the stream it is
/// given (a seekable binary file stream on a temporary beside the target).
/// A failure to create, write, close or rename fails with FileError carrying
/// `text(stage, reason)` and the errno value; the target is then untouched
/// and no temporary remains. An exception thrown by `write` itself removes the
/// temporary and passes on.
struct ReplaceOptions {
  bool replace_directory = false; ///< an empty directory at the target is replaced too
  bool log_failure = true;        ///< log the failure's text at the fatal level before throwing
};
void replaceFile(const std::filesystem::path& target,
                 const std::function<void(std::ostream&)>& write, const WriteFailureText& text,
                 ReplaceOptions options = {});

/// The same, with the texts "Could not open <what> <target> for writing: <reason>"
/// and "Could not write <what> <target>: <reason>".
void replaceFile(const std::filesystem::path& target,
                 const std::function<void(std::ostream&)>& write, const std::string& what);

} // namespace files
} // namespace Zantic
