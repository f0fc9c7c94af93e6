/*
 * Starts a child with posix_spawn and wires its standard streams and further descriptors as a
 * ChildStreams says, then gathers what it prints. Pipes are made close-on-exec, file actions dup2
 * the child's ends onto their numbers, and the parent closes those ends once the child is spawned.
 * A collector thread polls the output and error pipes, appends to out_ and err_ under mutex_ and
 * notifies changed_, which WaitFor sleeps on; it sets outputs_closed_ when both pipes have ended.
 * Wait reaps the child with wait4, killing it past the deadline, then closes input, joins the
 * collector and copies the results. The destructor kills and reaps a child that was not waited for
 * before it joins the collector.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace mrl_test {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Both ends stay -1 when the stream is not a pipe; CloseFd and the collector's poll treat -1 as no
// descriptor.
struct Pipe {
  int read = -1;
  int write = -1;
};

// A pipe for a stream that is one, else none.
Pipe MakePipe(const ChildStream& stream) {
  if (stream.kind != ChildStream::Kind::kPipe) return {};
  int fds[2];
  // Close-on-exec keeps every end out of the child except the copy dup2 makes; a stray write end
  // of the input pipe in the child would keep its own standard input from ever reaching end of
  // file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second close, as CloseInput, Wait and the destructor may each do, a
// no-op.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The child starts with every signal at its default action and none blocked,
// whatever the test process has set up for itself.
struct SpawnSetup {
  static constexpr int kFirstCopy = 100;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  std::vector<int> copies;

  SpawnSetup(const ChildStreams& streams, const Pipe& in, const Pipe& out, const Pipe& err) {
    // The further descriptors go through copies above every number a child
    // gets, so that no copy's number is another's target (nor its own, which
    // would keep it close-on-exec).
    for (const ChildDescriptor& more : streams.more) {
      // F_DUPFD_CLOEXEC takes the lowest free number from 100 up, so this holds only while every
      // target number is below 100. Example: more = {3 from fd 7, 7 from fd 3}; dup2 straight from
      // the originals would overwrite 3 before 7 is copied from it. dup2 clears close-on-exec on
      // its target, so only the target survives exec.
      const int copy = fcntl(more.fd, F_DUPFD_CLOEXEC, kFirstCopy);
      if (copy < 0) {
        // A constructor that throws gets no destructor call, so the copies made so far are closed
        // here; the actions are not yet initialised, which is why the loop runs before
        // posix_spawn_file_actions_init.
        for (const int made : copies) close(made);
        throw std::runtime_error("cannot copy a descriptor for the child");
      }
      copies.push_back(copy);
    }
    posix_spawn_file_actions_init(&actions);
    Connect(streams.input, in.read, STDIN_FILENO);
    Connect(streams.output, out.write, STDOUT_FILENO);
    Connect(streams.error, err.write, STDERR_FILENO);
    // File actions run in order, so 0 to 2 are set up first; copies[i] pairs with more[i] because
    // the copies were pushed in the same order.
    for (std::size_t i = 0; i < copies.size(); ++i) {
      posix_spawn_file_actions_adddup2(&actions, copies[i], streams.more[i].number);
    }
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored dispositions survive exec, so without resetting every signal the child would inherit
    // the SIG_IGN for SIGPIPE that the constructor sets in this process.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  // Makes the child's descriptor target what stream says; pipe_end is the
  // child's end of the stream's pipe, when it is one.
  void Connect(const ChildStream& stream, int pipe_end, int target) {
    switch (stream.kind) {
      case ChildStream::Kind::kPipe:
        posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
        break;
      case ChildStream::Kind::kClosed:
        // The child starts with this number free, so the first file it opens may take it.
        posix_spawn_file_actions_addclose(&actions, target);
        break;
      case ChildStream::Kind::kGiven:
        posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
        break;
    }
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (const int copy : copies) close(copy);
  }
};

// The test process's environment with settings (NAME=value) put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  // The name is the text before the first '='; an entry without one is its own name.
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string kept = *entry;
    bool replaced = false;
    // Example: settings {"PATH=/x"} drops the inherited PATH entry and appends PATH=/x at the end;
    // a name given twice in settings appears twice.
    for (const std::string& setting : settings) replaced |= name_of(setting) == name_of(kept);
    if (!replaced) entries.push_back(kept);
  }
  entries.insert(entries.end(), settings.begin(), settings.end());
  return entries;
}

// status stays -1 and signal 0 unless the matching macro applies, so a killed child reports signal
// 9 and status -1.
ProgramOutcome Decode(int wait_status) {
  ProgramOutcome outcome;
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) outcome.signal = WTERMSIG(wait_status);
  return outcome;
}

}  // namespace

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args,
                       const ChildStreams& streams) {
  // A write to a child that has gone must fail, not end the test process.
  signal(SIGPIPE, SIG_IGN);
  Pipe in = MakePipe(streams.input);
  Pipe out = MakePipe(streams.output);
  Pipe err = MakePipe(streams.error);
  // argv and envp point into words and environment, which must outlive posix_spawn; as locals of
  // this constructor they do.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = EnvironmentWith(streams.environment);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int spawned = 0;
  {
    // The block ends SpawnSetup right after the spawn, closing its descriptor copies whether or
    // not the spawn worked.
    SpawnSetup setup(streams, in, out, err);
    spawned = posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                          envp.data());
  }
  // Collect only sees end of file on output and error once no write end is left open in this
  // process, and the child only sees end of input once this process holds no read end of the input
  // pipe.
  CloseFd(in.read);
  CloseFd(out.write);
  CloseFd(err.write);
  input_ = in.write;
  out_pipe_ = out.read;
  err_pipe_ = err.read;
  // The destructor does not run when the constructor throws, so the parent's ends are closed here;
  // no collector thread has been started yet.
  if (spawned != 0) {
    pid_ = -1;
    CloseFd(input_);
    CloseFd(out_pipe_);
    CloseFd(err_pipe_);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  // Collect reads out_pipe_ and err_pipe_ without the lock, so the thread is started only after
  // they are set.
  collector_ = std::thread([this] { Collect(); });
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0) {
    // Killing and reaping come before the join: the child's death closes its write ends, which
    // lets Collect see end of file and return.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(input_);
  if (collector_.joinable()) collector_.join();
  CloseFd(out_pipe_);
  CloseFd(err_pipe_);
}

void ProgramRun::Collect() {
  pollfd fds[2] = {{out_pipe_, POLLIN, 0}, {err_pipe_, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  // poll ignores negative descriptors; with no output pipe at all the loop is skipped and
  // outputs_closed_ is set at once.
  int open = (out_pipe_ >= 0 ? 1 : 0) + (err_pipe_ >= 0 ? 1 : 0);
  while (open > 0) {
    // Any other poll error ends collecting; outputs_closed_ is still set so waiters stop.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      // At a pipe's end poll reports POLLHUP and read returns 0, which retires that slot below.
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // The descriptor itself stays open in out_pipe_ or err_pipe_ until the destructor closes
        // it.
        fds[i].fd = -1;  // poll skips it from now on
        --open;
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
      changed_.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lets WaitFor give up once no more text can arrive instead of sleeping out its timeout.
    outputs_closed_ = true;
  }
  changed_.notify_all();
}

bool ProgramRun::Write(const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // Since SIGPIPE is ignored, writing to a child that has gone fails with EPIPE, and writing
    // after CloseInput or to a non-pipe input fails on the -1 descriptor; both give false.
    const ssize_t n = write(input_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ProgramRun::CloseInput() {
  CloseFd(input_);
}

void ProgramRun::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

std::string ProgramRun::out() const {
  // Returns a copy under the lock because the collector thread appends concurrently.
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string ProgramRun::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

bool ProgramRun::WaitForOut(const std::string& text, milliseconds timeout) {
  return WaitFor(out_, text, timeout);
}

bool ProgramRun::WaitForErr(const std::string& text, milliseconds timeout) {
  return WaitFor(err_, text, timeout);
}

bool ProgramRun::WaitFor(const std::string& collected, const std::string& text,
                         milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return outputs_closed_ || collected.find(text) != std::string::npos; });
  // Searched again because the wait also ends when the outputs close, and then the text may still
  // be missing.
  return collected.find(text) != std::string::npos;
}

ProcessorUse ProgramRun::Use() const {
  return ChildUse(pid_);
}

SystemCalls ProgramRun::MainThreadCalls() const {
  // The main thread's id is the process id on Linux, so pid_ serves as both.
  return SettledSystemCalls(pid_, pid_, milliseconds(50));
}

ProgramOutcome ProgramRun::Wait(milliseconds deadline) {
  if (pid_ <= 0) throw std::logic_error("the child has already been waited for");
  const auto until = steady_clock::now() + deadline;
  int wait_status = 0;
  struct rusage usage {};
  bool timed_out = false;
  // WNOHANG returns 0 while the child runs, and usage is filled only by the call that reaps it.
  while (wait4(pid_, &wait_status, WNOHANG, &usage) == 0) {
    if (steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      wait4(pid_, &wait_status, 0, &usage);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  // pid_ -1 makes a second Wait throw and keeps the destructor from killing a reaped id.
  pid_ = -1;
  CloseFd(input_);
  // Joined before out_ and err_ are copied so the outcome holds everything the child printed.
  collector_.join();
  ProgramOutcome outcome = Decode(wait_status);
  outcome.timed_out = timed_out;
  outcome.peak_memory_kib = usage.ru_maxrss;
  const auto as_time = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  // Example: user 1 s 250000 µs plus system 0 s 500000 µs gives 1750 ms; duration_cast truncates
  // sub-millisecond parts.
  outcome.cpu_time =
      std::chrono::duration_cast<milliseconds>(as_time(usage.ru_utime) + as_time(usage.ru_stime));
  std::lock_guard<std::mutex> lock(mutex_);
  outcome.out = out_;
  outcome.err = err_;
  return outcome;
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          milliseconds deadline, const ChildStreams& streams) {
  ProgramRun run(program, args, streams);
  // Closing at once gives a child that reads a piped standard input immediate end of file.
  run.CloseInput();
  return run.Wait(deadline);
}

}  // namespace mrl_test
