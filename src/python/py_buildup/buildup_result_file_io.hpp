// Whole-file reads and writes for the results files. Plain C++: each returns 0 or an errno value.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

// Replaces the file at `path` with `data` so that the old content stays in place unless the new
// content is completely on disk: the data goes to a new file in the same folder, is synced, and is
// then renamed over the target. On failure the new file is removed. A symbolic link at `path` is
// followed (the file it points to is replaced); an existing file's permission bits are kept.
int replace_file_contents(const std::string& path, std::string_view data);

// Reads the whole file at `path` into `out`.
int read_file_contents(const std::string& path, std::string& out);

}  // namespace tessaro
