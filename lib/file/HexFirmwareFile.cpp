/*
 * Holds a hex firmware image as raw bytes of even length, trimmed of leading zero bytes down to a
 * two-byte boundary. EepromSize estimates the EEPROM space the image needs from its runs of
 * non-zero two-byte words.
 */
#include "file/HexFirmwareFile.h"

#include "file/InputFileReaders.h"

namespace qmx::File {

Hex::Check Hex::IsValidLength(std::size_t length) {
  // The checks run in this order, so a length that is both too long and odd reports the first
  // code.
  if (length > kMaxLength) return Error{SpecificError{1}};
  if (length == 0) return Error{SpecificError{2}};
  if (length % 2 != 0) return Error{SpecificError{3}};
  return qmx::Error::None{};
}

qmx::Result<Hex, Hex::Error> Hex::FromStream(std::istream& is) {
  if (!is.good()) return Error{Common::Error{1}};
  is.unsetf(std::ios::skipws);
  using Traits = std::istream::traits_type;
  Traits::int_type c;
  // Skips leading zero bytes; the loop also ends at end of stream, since eof is not 0.
  while ((c = is.get()) == 0) {
  }
  if (Traits::eq_int_type(c, Traits::eof())) return Error{SpecificError{2}};
  const std::streamoff firstNonZero = static_cast<std::streamoff>(is.tellg()) - 1;
  // Rounds down to an even offset so that words stay aligned: zeros at 0 to 4 and the first
  // non-zero byte at 5 give start 4.
  const std::streamoff start = firstNonZero & ~std::streamoff{1};
  is.seekg(0, std::ios::end);
  const std::streamoff end = is.tellg();
  if (firstNonZero < 0 || end < start) return Error{Common::Error{1}};
  const auto length = static_cast<std::size_t>(end - start);
  if (const Check valid = IsValidLength(length); valid.failed()) return std::get<1>(valid);
  Bytes raw(length);
  is.seekg(start);
  is.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(is.gcount()) != length) return Error{Common::Error{1}};
  return Hex{std::move(raw)};
}

qmx::Result<Hex, Hex::Error> Hex::FromFile(const std::string& path) {
  return ReadInputFile(path, kMaxFileSize, Error{SpecificError{1}}, FromStream);
}

std::size_t Hex::EepromSize() const {
  std::size_t count = 3;
  bool inRun = false;
  // Example: the words non-zero, non-zero, zero, non-zero give count 3+2+1+1+2 = 9. The run is
  // still open at the end, so the result is 2*9+2 = 20.
  for (std::size_t i = 0; i + 1 < raw_.size(); i += 2) {
    const bool nonZero = raw_[i] != 0 || raw_[i + 1] != 0;
    if (!inRun) {
      if (nonZero) {
        count += 2;
        inRun = true;
      }
    } else {
      count += 1;
      if (!nonZero) inRun = false;
    }
  }
  return 2 * count + (inRun ? 2 : 0);
}

}  // namespace qmx::File
