#pragma once
// Reading a file named by the user up to a size: only a regular file is read
// (a folder, a device or a FIFO never is, and is never waited on), never more
// of it than one byte beyond the size, whole or as a stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace qmx::Host {

// What reading a regular file, up to a size, gave.
enum class InputStatus { kRead, kCannotOpen, kTooLarge };

// What reading a regular file whole, up to a size, gave.
struct InputFileContents {
  using Status = InputStatus;
  Status status = Status::kCannotOpen;
  std::vector<std::uint8_t> bytes;  // the whole file when kRead, else empty
};

// Reads the regular file at path in pieces of a fixed size, stopping one byte
// beyond maxSize. The size the system tells for the file only presizes the
// buffer. kCannotOpen when path is not a regular file that opens
// (RegularFile::OpenForReading) or a read fails; kTooLarge when it holds more
// than maxSize bytes.
InputFileContents ReadRegularFile(const std::string& path, std::size_t maxSize);

// Hands read a stream of the regular file at path, which reads the file in
// pieces of a fixed size as read asks for them; afterwards reads on, without
// keeping anything, up to one byte beyond maxSize. kCannotOpen as for
// ReadRegularFile; kTooLarge when the file holds more than maxSize bytes, and
// at once, without calling read, when the system tells a size beyond it. What
// read made of the stream counts only with kRead.
InputStatus StreamRegularFile(const std::string& path, std::size_t maxSize,
                              const std::function<void(std::istream&)>& read);

}  // namespace qmx::Host
