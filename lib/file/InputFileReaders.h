#pragma once
// Reading a file named by the user with one of the readers: the file is read
// as the host's input files are (host/InputFile.h), never more of it than one
// byte beyond the largest file of its kind. A reader works on the bytes read
// in place, or, where its memory is bounded by what the file carries rather
// than by its text, on the file as a stream.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "file/ByteViewStream.h"
#include "file/CommonFirmwareFile.h"
#include "host/InputFile.h"

namespace qmx::File {

// The error of a file that was not read: tooLarge for kTooLarge, else
// Common::Error kCannotOpen.
template <typename Error>
Error UnreadFileError(Host::InputStatus status, const Error& tooLarge) {
  return status == Host::InputStatus::kTooLarge ? tooLarge : Error{Common::Error::kCannotOpen};
}

// A reader's result as the result of its file.
template <typename Error, typename Value, typename ReaderError>
qmx::Result<Value, Error> ReaderResult(qmx::Result<Value, ReaderError>&& value) {
  if (value.index() == 1) return Error{std::get<1>(std::move(value))};
  return std::get<0>(std::move(value));
}

// read (a reader's FromStream) of the regular file at path, for the file's
// own FromFile. Its error, of type Error, is read's error; Common::Error
// kCannotOpen when the path is not a regular file that can be read; tooLarge,
// the reader's error for an oversized or malformed file, when the file holds
// more than maxSize bytes. Holds at most the bytes read and what read makes
// of them.
template <typename Error, typename Value, typename ReaderError>
qmx::Result<Value, Error> ReadInputFile(const std::string& path, std::size_t maxSize,
                                        const Error& tooLarge,
                                        qmx::Result<Value, ReaderError> (*read)(std::istream&)) {
  const Host::InputFileContents contents = Host::ReadRegularFile(path, maxSize);
  if (contents.status != Host::InputStatus::kRead)
    return UnreadFileError(contents.status, tooLarge);
  ByteViewStream stream(contents.bytes);
  return ReaderResult<Error>(read(stream));
}

// As ReadInputFile, but read works on the file as a stream
// (Host::StreamRegularFile): holds one piece of the file and what read makes
// of it.
template <typename Error, typename Value, typename ReaderError>
qmx::Result<Value, Error> StreamInputFile(const std::string& path, std::size_t maxSize,
                                          const Error& tooLarge,
                                          qmx::Result<Value, ReaderError> (*read)(std::istream&)) {
  std::optional<qmx::Result<Value, ReaderError>> value;
  const Host::InputStatus status =
      Host::StreamRegularFile(path, maxSize, [&](std::istream& is) { value.emplace(read(is)); });
  if (status != Host::InputStatus::kRead) return UnreadFileError(status, tooLarge);
  return ReaderResult<Error>(std::move(*value));
}

}  // namespace qmx::File
