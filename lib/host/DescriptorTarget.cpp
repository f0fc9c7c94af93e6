/*
 * Decides whether a path names one of this process's open descriptors. It walks the path one name
 * at a time and follows symbolic links itself, so forms such as /dev/fd/N or /proc/self/fd/N are
 * recognised before the link they are is followed. WritableDescriptor owns one descriptor, opened
 * or copied for writing, and closes it when destroyed or replaced. WriteAllTo writes a whole
 * buffer through interruptions, short writes and a full non-blocking descriptor.
 */
#include "DescriptorTarget.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

namespace qmx::Host {
namespace {

// As many symbolic links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// The names of path between its slashes, in order; empty ones left out.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t begin = 0;
  // The bound includes size so that a trailing name is taken: '/a//b' gives a and b, and the empty
  // names between slashes are dropped.
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// text as a descriptor number: decimal digits only, within an int.
std::optional<int> Number(std::string_view text) {
  // Nine digits at most keep value*10 within an int: the largest, 999999999, is below 2^31.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The descriptor that the absolute path names by its form alone.
std::optional<int> DescriptorOfForm(const std::string& path) {
  const std::pair<const char*, int> standard[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto& [name, fd] : standard) {
    if (path == name) return fd;
  }
  const std::string own = std::to_string(::getpid());
  const std::string folders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                 "/proc/" + own + "/fd/", "/proc/" + own + "/task/" + own + "/fd/"};
  for (const std::string& folder : folders) {
    if (path.compare(0, folder.size(), folder) == 0) {
      // Everything after the folder must be digits, so /dev/fd/3/x names no descriptor.
      return Number(std::string_view(path).substr(folder.size()));
    }
  }
  return std::nullopt;
}

std::optional<std::string> LinkTarget(const std::string& path) {
  std::vector<char> target(PATH_MAX);
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  // readlink adds no terminator and truncates silently. A result that fills the buffer may have
  // been cut, so it is refused, as is an empty target.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<int> DescriptorNamedBy(const std::string& path) {
  std::string resolved;  // no link in it; empty for the root
  if (path.empty()) return std::nullopt;
  if (path.front() != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::nullopt;
    resolved = cwd.data();
    // A working directory of / becomes empty so that joining gives /name, not //name.
    if (resolved == "/") resolved.clear();
  }
  std::deque<std::string> rest = Components(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // At the root, rfind finds nothing and the erase does nothing, so .. cannot climb above /.
      resolved.erase(std::min(resolved.rfind('/'), resolved.size()));
      continue;
    }
    const std::string candidate = resolved + "/" + name;
    // The descriptor links under /proc lead elsewhere, so they are known by
    // their form before they are followed (and where /proc is missing).
    std::string whole = candidate;
    for (const std::string& part : rest) whole += "/" + part;
    // Example: /dev/fd/5 matches at the first step, where candidate is /dev and whole is the full
    // path, without any lookup.
    if (const std::optional<int> fd = DescriptorOfForm(whole)) return fd;
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISLNK(status.st_mode)) {
      resolved = candidate;
      continue;
    }
    const std::optional<std::string> target = LinkTarget(candidate);
    // Past kMaxLinks links the path is given up; otherwise a loop of links would never end.
    if (!target || ++links > kMaxLinks) return std::nullopt;
    std::deque<std::string> parts = Components(*target);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    // An absolute target restarts from the root. A relative one resolves against the link's own
    // directory, which resolved still holds.
    if (target->front() == '/') resolved.clear();
  }
  // The path resolved to a file that no descriptor form names.
  return std::nullopt;
}

WritableDescriptor WritableDescriptor::CopyOf(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // A descriptor opened with O_PATH, or opened only for reading, is refused.
  if (flags < 0 || (flags & O_PATH) != 0) return {};
  const int access = flags & O_ACCMODE;
  if (access != O_WRONLY && access != O_RDWR) return {};
  // The copy gets its own number and is closed on exec. This object closes the copy without
  // touching fd.
  return WritableDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

WritableDescriptor WritableDescriptor::Open(const std::string& path) {
  int fd = -1;
  do {
    // Without O_CREAT the file must already exist; O_NOCTTY keeps a terminal from becoming the
    // controlling terminal.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return WritableDescriptor(fd);
}

WritableDescriptor::WritableDescriptor(WritableDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

WritableDescriptor& WritableDescriptor::operator=(WritableDescriptor&& other) noexcept {
  // Without this guard, a self-move would close the descriptor it then keeps.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WritableDescriptor::~WritableDescriptor() {
  Close();
}

void WritableDescriptor::Close() {
  // An error from close is ignored; fd_ is set to -1 so that a second Close does nothing.
  if (fd_ >= 0) static_cast<void>(::close(fd_));
  fd_ = -1;
}

bool WritableDescriptor::WriteAll(std::string_view bytes) const {
  if (!usable()) {
    errno = EBADF;
    return false;
  }
  return WriteAllTo(fd_, bytes);
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A full non-blocking descriptor waits, with no time limit, until it can take more.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    // A write that returns 0 sets no errno, so EIO is set for the caller.
    if (written == 0) errno = EIO;
    return false;
  }
  return true;
}

}  // namespace qmx::Host
