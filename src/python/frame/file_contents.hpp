// Whole-file reads and writes for the files of results and points: BuildupResult.save and load, and
// the companion package's points files through tessaro._files. Plain C++: each returns 0 or an errno
// value.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

// Writes `data` to `path`, creating or truncating it. A regular file, or a new one, is replaced so
// that the old content stays in place unless the new content is completely on disk: the data goes to
// a new file in the same folder, is synced, and is then renamed over the target; on failure the new
// file is removed. An existing file keeps its permission bits and, where the process may set them, its
// owner and group. Symbolic links are followed, as many as the kernel follows (a dangling one gets the
// file it names created). Any other existing file (a FIFO, a device) is written in place, never
// replaced. A path that names a folder by its form (its last part empty, "." or "..") is EISDIR.
int write_file_contents(const std::string& path, std::string_view data);

// The side file that writers of `path` lock while they read and replace it: ".NAME.lock" beside the
// file a write to `path` lands in (symbolic links followed as write_file_contents follows them), so
// every writer of one file locks the same side file, whatever link it writes through. 0, ENOENT for
// the empty path, ELOOP, or EISDIR for a path that names a folder by its form, as the write would
// fail: no side file is named for them.
int lock_file_path(const std::string& path, std::string& lock);

// Reads the whole file at `path` into `out`.
int read_file_contents(const std::string& path, std::string& out);

}  // namespace tessaro
