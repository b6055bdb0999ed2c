#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/encoding/encoding.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string system_error_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

std::unexpected<std::string> last_error() {
  return std::unexpected(system_error_text(errno));
}

// Files found unreadable by a load and not yet moved aside, by absolute path.
struct UnreadableRegistry {
  std::mutex mutex;
  std::set<fs::path> files;
};

UnreadableRegistry& unreadable_registry() {
  static UnreadableRegistry registry;
  return registry;
}

fs::path registry_key(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  return (ec ? file : abs).lexically_normal();
}

// Where a write to `file` lands: the end of its chain of symbolic links (which may not exist yet).
fs::path follow_links(const fs::path& file) {
  fs::path current = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

// 0 on success, else the errno; EEXIST when the destination is taken.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
  if (errno == EEXIST) return EEXIST;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Moves a remembered unreadable file out of the way of the coming rename.
std::expected<void, std::string> keep_if_unreadable(const fs::path& file, const fs::path& target) {
  auto& registry = unreadable_registry();
  std::lock_guard lock(registry.mutex);
  if (registry.files.empty()) return {};
  const auto it = registry.files.find(registry_key(file));
  if (it == registry.files.end()) return {};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    auto moved = move_aside(target, "unreadable");
    if (!moved) return std::unexpected(moved.error());
    spdlog::warn("kept the unreadable file {} as {}", quoted_path(target), quoted_path(*moved));
  }
  registry.files.erase(it);
  return {};
}

// The temporary file of a save is ".<name>.tmp-" and eight lower-case hexadecimal digits.
std::string temp_prefix(const fs::path& target) {
  return fmt::format(".{}.tmp-", target.filename().native());
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 8 || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// A save holds a lock on its temporary file until the rename; a killed one leaves it unlocked.
// Only those are removed, so a save of another running instance is never disturbed.
void remove_abandoned_temps(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  const fs::path dir = target.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& temp = it->path();
    if (!is_temp_name(temp.filename().native(), prefix)) continue;
    Fd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(temp.c_str());
  }
}

std::expected<std::pair<Fd, fs::path>, std::string> create_temp(const fs::path& target,
                                                                mode_t mode) {
  static thread_local std::mt19937 random{std::random_device{}()};
  const fs::path dir = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = dir / fmt::format("{}{:08x}", temp_prefix(target), random());
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) {
      if (errno != EEXIST) return last_error();
      continue;
    }
    // Another save may have taken it for abandoned in the moment before the lock: then the name
    // is gone (no link left) and a new one is tried. A file system without locks saves unlocked.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)
      return std::pair{std::move(fd), std::move(temp)};
  }
  return std::unexpected(system_error_text(EEXIST));
}

// Gives the new file the permissions it must end with before any byte is in it.
std::expected<void, std::string> set_permissions(int fd, const fs::path& target,
                                                 std::optional<fs::perms> perms) {
  if (perms) {
    if (::fchmod(fd, static_cast<mode_t>(*perms)) != 0) return last_error();
    return {};
  }
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return {};  // new file: the usual mode through umask
  if (::fchmod(fd, old.st_mode & 07777) != 0) return last_error();
  // Only root can hand the file back to another owner; anyone else keeps it as their own.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
    std::ignore = ::fchown(fd, old.st_uid, old.st_gid);
  return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return last_error();
  return {};
}

std::expected<void, std::string> close_fd(Fd fd) {
  if (::close(fd.release()) != 0) return last_error();
  return {};
}

// The new file gets its permissions and content, reaches the disk, and only then takes the name.
std::expected<void, std::string> fill_and_rename(Fd fd, const fs::path& temp, const fs::path& file,
                                                 const fs::path& target, std::string_view content,
                                                 std::optional<fs::perms> perms) {
  if (auto r = set_permissions(fd.get(), target, perms); !r) return r;
  if (auto r = write_all(fd.get(), content); !r) return r;
  // Keeps the lock on the temporary file up to the rename; close-on-exec, so that a child started
  // meanwhile on another thread (a build script) holds neither the file nor its lock.
  const Fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!lock) return last_error();
  if (auto r = close_fd(std::move(fd)); !r) return r;
  if (auto r = keep_if_unreadable(file, target); !r) return r;
  if (::rename(temp.c_str(), target.c_str()) != 0) return last_error();
  return {};
}

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

void append_escaped_byte(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (b < 0x20 || b == 0x7F)
    out += fmt::format("\\u{{{:x}}}", b);
  else if (b >= 0x80)
    out += fmt::format("\\x{:02X}", b);
  else
    out += static_cast<char>(b);
}

// Why a file with this status is not read whole, if it is not.
std::optional<std::string> refuse_to_read(const struct stat& st, std::uintmax_t max_bytes) {
  if (S_ISDIR(st.st_mode)) return system_error_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return system_error_text(EFBIG);
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& file, std::uintmax_t max_bytes) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return last_error();
  if (auto refused = refuse_to_read(st, max_bytes)) return std::unexpected(*refused);
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return last_error();
  // The name may have been given to something else in between; what counts is what was opened.
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (auto refused = refuse_to_read(st, max_bytes)) return std::unexpected(*refused);
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    // One byte beyond the limit is enough to know the file has grown past it.
    const std::uintmax_t left = max_bytes - content.size();
    const std::size_t want = left >= sizeof buffer ? sizeof buffer : left + 1;
    const ssize_t n = ::read(fd.get(), buffer, want);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) return std::unexpected(system_error_text(EFBIG));
  }
}

std::expected<void, std::string> replace_file(const fs::path& file, std::string_view content,
                                              std::optional<fs::perms> perms) {
  const fs::path target = follow_links(file);
  remove_abandoned_temps(target);
  // Keep the behaviour of a plain write towards a file its owner made read-only.
  if (!perms && ::access(target.c_str(), W_OK) != 0 && errno == EACCES) return last_error();
  auto temp = create_temp(target, perms ? static_cast<mode_t>(*perms) : 0666);
  if (!temp) return std::unexpected(temp.error());
  auto& [fd, temp_path] = *temp;
  auto written = fill_and_rename(std::move(fd), temp_path, file, target, content, perms);
  if (!written) ::unlink(temp_path.c_str());
  return written;
}

void remember_unreadable(const fs::path& file) {
  auto& registry = unreadable_registry();
  std::lock_guard lock(registry.mutex);
  registry.files.insert(registry_key(file));
}

void forget_unreadable(const fs::path& file) {
  auto& registry = unreadable_registry();
  std::lock_guard lock(registry.mutex);
  registry.files.erase(registry_key(file));
}

std::expected<fs::path, std::string> move_aside(const fs::path& file, std::string_view reason) {
  const std::string base =
      fmt::format("{}.{}-{}", file.filename().native(), reason, timestamp_now());
  for (int n = 1; n < 10000; ++n) {
    const fs::path dest = file.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    const int err = rename_no_replace(file, dest);
    if (err == 0) return dest;
    if (err != EEXIST) return std::unexpected(system_error_text(err));
  }
  return std::unexpected(system_error_text(EEXIST));
}

std::string quoted_path(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = utf8_sequence_length(lead);
    if (len > 1 && is_valid_utf8(std::string_view(bytes).substr(i, len))) {
      out.append(bytes, i, len);
      i += len;
    } else {
      append_escaped_byte(out, lead);
      ++i;
    }
  }
  return out + "\"";
}

}  // namespace qf
