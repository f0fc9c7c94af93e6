/*
 * Holds an xip firmware file as its raw bytes, accepted without checks, and converts it to an img
 * image for a given hardware id and page size.
 */
#include "file/XipFirmwareFile.h"

#include "file/InputFileReaders.h"
#include "ruvo/Ruvo.h"

namespace qmx::File {

qmx::Result<Xip, Common::Error> Xip::FromStream(std::istream& is) {
  auto raw = Common::FromStreamRawUnchecked(is);
  if (raw.index() == 1) return std::get<1>(raw);
  return Xip{std::move(std::get<0>(raw))};
}

qmx::Result<Xip, Common::Error> Xip::FromFile(const std::string& path) {
  return ReadInputFile(path, kMaxFileSize, Common::Error::kInvalidFormat, FromStream);
}

qmx::Result<Img, Xip::Error> Xip::ToImg(const HWID::Raw& hwid, int pageSize) const {
  auto converted = Ruvo::XipToImg(hwid, raw_, pageSize);
  if (converted.index() == 1) return Error{std::get<1>(converted)};
  Img img{std::move(std::get<0>(converted))};
  // The converted image is checked as if loaded at address 0, so an odd length or one over
  // kMaxLength comes back as an error rather than as an Img.
  if (const auto valid = img.IsValid(Img::Address{0}); valid.failed()) {
    return Error{std::get<1>(valid)};
  }
  return img;
}

}  // namespace qmx::File
