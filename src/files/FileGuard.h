#pragma once
// The one way either program reads a whole file it is given (configuration, parameter, state and
// record files): only a regular file, and at most kReadFileMaxBytes of it. A FIFO, a device or a
// folder is refused from its status alone, before anything opens it, so neither program can hang on
// a pipe or read /dev/zero without end. Symbolic links are followed.
//
// Errors: nothing throws; a refusal or failure returns false and puts one line naming the file and
// the reason into *error (when error is not null). Threading: none of its own; any thread.
#include <cstdint>
#include <filesystem>
#include <string>

namespace sondrix {

// Largest file either program reads, in bytes (16 MiB: far above any configuration or state file).
inline constexpr std::uintmax_t kReadFileMaxBytes = 16u * 1024u * 1024u;

// "" when `path` names a regular file of at most kReadFileMaxBytes; otherwise why not ("cannot read
// "x": a FIFO, not a regular file", "... 20971520 bytes, more than 16 MiB", "... No such file or
// directory"). Looks at the file's status only; opens nothing. For dialogs that must refuse a file
// before handing it on.
std::string CheckReadableFile(const std::filesystem::path& path);

// The whole content of `path` into `bytes` under the rules above. False when the file is refused,
// cannot be opened or read, or grows past the limit while being read; `bytes` is then empty.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string* error);

// The same for a file already open as `fd` (read from its start, the descriptor left open);
// `path` names it in messages.
bool ReadOpenRegularFile(int fd, const std::filesystem::path& path, std::string& bytes, std::string* error);

}  // namespace sondrix
