#include "process/OutputWatch.h"

#include <stdio.h>
#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/DescriptorTarget.h"

namespace mrl {
namespace {

bool EndsLine(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

int WatchedFileBuf::Finish() {
  sync();
  // A failure inside the C library that no call here saw.
  if (std::ferror(file_)) NoteFailure(EIO);
  return first_error_.load();
}

WatchedFileBuf::int_type WatchedFileBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  if (std::fputc(character, file_) == EOF) {
    NoteFailure(errno);
    return traits_type::eof();
  }
  if (EndsLine(character) && sync() != 0) return traits_type::eof();
  return c;
}

std::streamsize WatchedFileBuf::xsputn(const char* s, std::streamsize n) {
  const std::string_view text(s, static_cast<std::size_t>(n));
  const bool ends_line = std::any_of(text.begin(), text.end(), EndsLine);
  // Under the C stream's lock, so that nothing comes between the look at what
  // it holds and the write.
  ::flockfile(file_);
  std::streamsize put = 0;
  if (ends_line && ::__fpending(file_) == 0) {
    // One write of the descriptor, which the C stream's buffer would split
    // into several for a text longer than itself.
    if (qmx::Host::WriteAllTo(::fileno(file_), text)) {
      put = n;
    } else {
      NoteFailure(errno);
    }
  } else {
    put = static_cast<std::streamsize>(std::fwrite(s, 1, text.size(), file_));
    if (put != n) NoteFailure(errno);
    if (ends_line && put != 0 && sync() != 0) put = 0;
  }
  ::funlockfile(file_);
  return put;
}

int WatchedFileBuf::sync() {
  if (std::fflush(file_) == 0) return 0;
  NoteFailure(errno);
  return -1;
}

void WatchedFileBuf::NoteFailure(int error) {
  int none = 0;
  first_error_.compare_exchange_strong(none, error != 0 ? error : EIO);
}

}  // namespace mrl
