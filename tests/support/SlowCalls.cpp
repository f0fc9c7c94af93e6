// A library that a test preloads into a program (LD_PRELOAD) to make chosen
// system calls slow, so that the test can act while one of them is under
// way. Nothing is slowed unless the test sets the variables below in the
// program's environment; each holds a number of milliseconds:
//   MRL_SLOW_SYNC_MS     fsync and fdatasync
//   MRL_SLOW_RENAME_MS   rename, renameat and renameat2
//   MRL_SLOW_OPEN_MS     open, open64, openat and openat64 of MRL_SLOW_OPEN_PATH
//   MRL_SLOW_STDERR_MS   every write to standard error: write and writev of
//                        descriptor 2, fwrite, fputc, fputs and putc of stderr
// Each slowed call appends its name and a line feed to the file
// MRL_SLOW_MARKER (when set) as its slow part begins, so that a test can
// wait for that moment. A sync, a rename or a write waits before it does its
// work; an open does its work first, so that the program holds the
// descriptor while the call is still under way. The real calls are found
// with dlsym(RTLD_NEXT); the library itself is built without sanitizers, as
// it is loaded into programs that have none too.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The delay that the variable name asks for; 0 when unset or not a number.
long DelayOf(const char* name) {
  const char* const text = getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long ms = strtol(text, &end, 10);
  return *end == '\0' && ms > 0 ? ms : 0;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Notes that the call named call begins its slow part, then waits ms
// milliseconds; errno is kept, as the program may look at it afterwards.
void Slow(const char* call, long ms) {
  const int saved = errno;
  if (const char* marker = getenv("MRL_SLOW_MARKER"); marker != nullptr && *marker != '\0') {
    static const auto real_open = Real<int (*)(const char*, int, ...)>("open");
    static const auto real_write = Real<ssize_t (*)(int, const void*, size_t)>("write");
    const int fd = real_open(marker, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[64];
      const int len = snprintf(line, sizeof line, "%s\n", call);
      if (len > 0) static_cast<void>(real_write(fd, line, static_cast<size_t>(len)));
      close(fd);
    }
  }
  timespec left{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

void SlowSync(const char* call) {
  if (const long ms = DelayOf("MRL_SLOW_SYNC_MS")) Slow(call, ms);
}

void SlowRename(const char* call) {
  if (const long ms = DelayOf("MRL_SLOW_RENAME_MS")) Slow(call, ms);
}

// After an open of path that gave a descriptor.
void SlowOpen(const char* call, const char* path, int fd) {
  const char* const slowed = getenv("MRL_SLOW_OPEN_PATH");
  if (fd < 0 || path == nullptr || slowed == nullptr || strcmp(path, slowed) != 0) return;
  if (const long ms = DelayOf("MRL_SLOW_OPEN_MS")) Slow(call, ms);
}

void SlowStandardError(const char* call, int fd) {
  if (fd != STDERR_FILENO) return;
  if (const long ms = DelayOf("MRL_SLOW_STDERR_MS")) Slow(call, ms);
}

void SlowStandardError(const char* call, FILE* stream) {
  if (stream == stderr) SlowStandardError(call, STDERR_FILENO);
}

// The mode argument of an open, present only with O_CREAT or O_TMPFILE.
bool TakesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  SlowSync("fsync");
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  SlowSync("fdatasync");
  static const auto real = Real<int (*)(int)>("fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  SlowRename("rename");
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  SlowRename("renameat");
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  SlowRename("renameat2");
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

// Declares mode: the argument that follows flags in a call of the open
// family, 0 where it has none.
#define MRL_OPEN_MODE(flags)                       \
  mode_t mode = 0;                                 \
  if (TakesMode(flags)) {                          \
    va_list args;                                  \
    va_start(args, flags);                         \
    mode = static_cast<mode_t>(va_arg(args, int)); \
    va_end(args);                                  \
  }

#define MRL_SLOW_OPEN(name)                                               \
  int name(const char* path, int flags, ...) {                            \
    MRL_OPEN_MODE(flags)                                                  \
    static const auto real = Real<int (*)(const char*, int, ...)>(#name); \
    const int fd = real(path, flags, mode);                               \
    SlowOpen(#name, path, fd);                                            \
    return fd;                                                            \
  }
MRL_SLOW_OPEN(open)
MRL_SLOW_OPEN(open64)
#undef MRL_SLOW_OPEN

#define MRL_SLOW_OPENAT(name)                                                  \
  int name(int dir, const char* path, int flags, ...) {                        \
    MRL_OPEN_MODE(flags)                                                       \
    static const auto real = Real<int (*)(int, const char*, int, ...)>(#name); \
    const int fd = real(dir, path, flags, mode);                               \
    SlowOpen(#name, path, fd);                                                 \
    return fd;                                                                 \
  }
MRL_SLOW_OPENAT(openat)
MRL_SLOW_OPENAT(openat64)
#undef MRL_SLOW_OPENAT
#undef MRL_OPEN_MODE

ssize_t write(int fd, const void* bytes, size_t len) {
  SlowStandardError("write", fd);
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, bytes, len);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  SlowStandardError("writev", fd);
  static const auto real = Real<ssize_t (*)(int, const iovec*, int)>("writev");
  return real(fd, parts, count);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  SlowStandardError("fwrite", stream);
  static const auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  return real(bytes, size, count, stream);
}

int fputc(int c, FILE* stream) {
  SlowStandardError("fputc", stream);
  static const auto real = Real<int (*)(int, FILE*)>("fputc");
  return real(c, stream);
}

int putc(int c, FILE* stream) {
  SlowStandardError("putc", stream);
  static const auto real = Real<int (*)(int, FILE*)>("putc");
  return real(c, stream);
}

int fputs(const char* text, FILE* stream) {
  SlowStandardError("fputs", stream);
  static const auto real = Real<int (*)(const char*, FILE*)>("fputs");
  return real(text, stream);
}

}  // extern "C"
