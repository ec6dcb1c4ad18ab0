#include "python/frame/file_contents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

namespace tessaro {

namespace {

// Closes the descriptor unless it was closed explicitly.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // 0 or the errno of close. Linux releases the descriptor even when close reports EINTR.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const std::size_t chunk = data.size() < (std::size_t{1} << 30) ? data.size() : (std::size_t{1} << 30);
    const ssize_t n = ::write(fd, data.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A path whose last part is empty (a trailing slash), "." or "..": it names a folder whatever is on
// disk, so no file can be written there (open(2) says EISDIR) and none is named after its last part.
// The empty path names nothing.
bool names_a_folder(const std::string& path) {
  if (path.empty()) return false;
  const std::size_t slash = path.rfind('/');
  const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return last.empty() || last == "." || last == "..";
}

constexpr int kMaxLinkHops = 40;  // the links the kernel follows when it resolves a path (MAXSYMLINKS)

// The part of a file's name that the names of its temporary and lock files keep: room is left for
// their prefix and suffix within NAME_MAX.
constexpr std::size_t kMaxBaseBytes = 200;

// Where a write to `path` lands: symbolic links are followed, a dangling one to the file it names
// (a relative link is taken from the folder it sits in), up to kMaxLinkHops links as the kernel
// follows them. 0, ELOOP, or EISDIR when the name it comes to is a folder's by its form.
int resolve_target(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0;; ++hop) {
    if (names_a_folder(target)) return EISDIR;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;  // the write reports errors
    if (hop == kMaxLinkHops) return ELOOP;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return 0;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    if (link.front() == '/' || slash == std::string::npos) target = link;
    else target = target.substr(0, slash + 1) + link;
  }
}

std::uint64_t random_bits() {
  try {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 40);
  }
}

// Creates a new file next to the target: hidden, named after it with a random suffix,
// ".results.json.3f09c1a2b4d5e6f7.tmp". A process killed between creating and renaming it leaves it
// behind, the price of never leaving a half-written target; the name tells what it is and where it
// came from, so it can be removed by hand.
int create_temporary(const std::string& folder, const std::string& base, std::string& name, int& fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random_bits() + attempt));
    name = folder + "." + base.substr(0, kMaxBaseBytes) + "." + suffix + ".tmp";
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Makes the rename durable; a folder that cannot be synced does not fail the write.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Writes into whatever `path` names (a FIFO, a device): opened without blocking, so a FIFO that no
// process reads fails at once instead of waiting with the interpreter lock held; the writes block.
int write_in_place(const std::string& path, std::string_view data) {
  const int raw_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (raw_fd < 0) return errno;
  FileDescriptor fd(raw_fd);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  if (const int err = write_all(fd.get(), data)) return err;
  return fd.close();
}

// Puts a complete new file in place of `target` with one rename. An existing file (`existing`
// non-null) passes its owner and group, where this process may set them, and its mode on.
int write_and_rename(const std::string& target, const struct stat* existing, std::string_view data) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  std::string temporary;
  int raw_fd = -1;
  if (int err = create_temporary(folder, base, temporary, raw_fd)) return err;
  FileDescriptor fd(raw_fd);

  if (existing) {  // best effort, as for any copy; the owner first, as changing it may clear mode bits
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing->st_gid);  // a member may still set the group
    }
    (void)::fchmod(fd.get(), existing->st_mode & 07777);
  }
  int err = write_all(fd.get(), data);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (const int close_err = fd.close(); !err) err = close_err;
  if (!err && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temporary.c_str());
    return err;
  }
  sync_folder(folder);
  return 0;
}

}  // namespace

int write_file_contents(const std::string& path, std::string_view data) {
  if (path.empty()) return ENOENT;  // as opening it would fail
  std::string target;
  if (int err = resolve_target(path, target)) return err;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) return errno == ENOENT ? write_and_rename(target, nullptr, data) : errno;
  if (!S_ISREG(existing.st_mode)) return write_in_place(target, data);
  // An existing file keeps its protection: one the caller may not write is not replaced either.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return write_and_rename(target, &existing, data);
}

int lock_file_path(const std::string& path, std::string& lock) {
  if (path.empty()) return ENOENT;  // as opening it would fail, and no lock is made for it
  std::string target;
  if (int err = resolve_target(path, target)) return err;
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  lock = target.substr(0, start) + "." + target.substr(start, kMaxBaseBytes) + ".lock";
  return 0;
}

int read_file_contents(const std::string& path, std::string& out) {
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw_fd < 0) return errno;
  FileDescriptor fd(raw_fd);
  std::string data;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  out = std::move(data);
  return 0;
}

}  // namespace tessaro
