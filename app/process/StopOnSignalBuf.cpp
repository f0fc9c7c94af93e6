#include "process/StopOnSignalBuf.h"

#include "ending/RunEnd.h"

namespace mrl {

StopOnSignalBuf::int_type StopOnSignalBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  qmx::RunEnd::StopIfSignalled();
  return next_->sputc(traits_type::to_char_type(c));
}

std::streamsize StopOnSignalBuf::xsputn(const char* s, std::streamsize n) {
  qmx::RunEnd::StopIfSignalled();
  return next_->sputn(s, n);
}

int StopOnSignalBuf::sync() {
  return next_->pubsync();
}

}  // namespace mrl
