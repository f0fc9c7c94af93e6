#pragma once
// Runs a question in a child process of the user nobody, with no other
// group, for the checks that root would pass whatever the permissions.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace mrl_test {

// The unprivileged user, and its group.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// What ask answers in a child process that runs as nobody when the test runs
// as root (else as the test's own user); a text that says why when the child
// cannot be made or become nobody.
template <typename Ask>
std::string AnswerAsNobody(Ask ask) {
  int reply[2];
  if (::pipe(reply) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(reply[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    const std::string answer = ask();
    const bool sent =
        ::write(reply[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(reply[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = ::read(reply[0], buf, sizeof buf)) > 0;) answer.append(buf, buf + n);
  ::close(reply[0]);
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return answer;
}

}  // namespace mrl_test
