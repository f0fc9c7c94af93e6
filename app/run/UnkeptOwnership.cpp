/*
 * Writes the line saying why a file of the user's cannot be replaced. It names the owner or the
 * group that a new file could not keep. Names are looked up through the reentrant password and
 * group calls, with the number as the fallback.
 */
#include "run/UnkeptOwnership.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace mrl {
namespace {

// Room for the system's entry of a user or group, where it names no size.
constexpr long kEntryBufferSize = 16384;

std::vector<char> EntryBuffer(int size_name) {
  const long size = ::sysconf(size_name);
  // When sysconf returns -1 or 0 (no limit given), the buffer is 16384 bytes instead.
  return std::vector<char>(static_cast<std::size_t>(size > 0 ? size : kEntryBufferSize));
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer = EntryBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd entry{};
  passwd* found = nullptr;
  // The lookup succeeds only if the call returns 0 and found is non-null. A uid with no entry, say
  // 1001, is printed as "1001".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer = EntryBuffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

}  // namespace

void SayUnkeptOwnership(std::ostream& err, const std::string& path,
                        const qmx::Host::UnkeptOwnership& unkept) {
  err << path << " cannot be replaced: ";
  // Any part other than kOwner is taken to be the group.
  if (unkept.part == qmx::Host::UnkeptOwnership::Part::kOwner) {
    err << "it belongs to user " << UserName(unkept.owner)
        << ", and a file of yours cannot keep that owner.\n";
  } else {
    err << "its group is " << GroupName(unkept.group)
        << ", which you are not in, and a file of yours cannot keep that group.\n";
  }
}

}  // namespace mrl
