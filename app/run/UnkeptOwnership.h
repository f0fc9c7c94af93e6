#pragma once
// The line that says why a file of the user's cannot be replaced, where the
// replacement knows why: its owner or group, which a new file of this user's
// could not keep.

#include <ostream>
#include <string>

#include "host/FileReplacement.h"

namespace mrl {

// Writes to err, on a line of its own, that the file at path cannot be
// replaced because of unkept, naming the owner or group (by name where the
// system knows one, else by number).
void SayUnkeptOwnership(std::ostream& err, const std::string& path,
                        const qmx::Host::UnkeptOwnership& unkept);

}  // namespace mrl
