/*
 * Implements the hidapi calls over one State guarded by the_lock; each call records its arguments
 * there and answers what the test scripted. Reads take reports from the front of input, or
 * read_when_empty once input is empty. hid_read_timeout waits on input_changed, which Deliver and
 * FailReads notify after changing State under the lock. hid_enumerate builds a new heap list from
 * devices, and hid_free_enumeration frees that list and counts the call.
 */
#include "FakeHidapi.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>

// Left empty: every successful hid_open returns the address of the one the_device, and nothing
// reads its contents.
struct hid_device_ {};

namespace fake_hid {
namespace {

hid_device_ the_device;
std::mutex the_lock;
std::condition_variable input_changed;

// A read has something to answer: a report, or a failure.
bool ReadAnswers(const State& s) {
  // This is the wait predicate. A read_when_empty of 0 means nothing is there, so with empty input
  // a timed read waits its full time and then answers 0.
  return !s.input.empty() || s.read_when_empty != 0;
}

// One read's answer, taken under the lock.
int TakeAnswer(State& s, unsigned char* data, size_t length) {
  // With empty input the answer is read_when_empty, e.g. -1 after FailReads(-1), and data is left
  // untouched.
  if (s.input.empty()) return s.read_when_empty;
  const Report report = s.input.front();
  s.input.pop_front();
  // A report longer than length is cut, and its rest is dropped: with length 10, 10 of its 64
  // bytes are copied and 10 is returned.
  const std::size_t n = std::min(length, report.size());
  std::copy_n(report.begin(), n, data);
  return static_cast<int>(n);
}

// The copy comes from new[] and ends in a terminator, so the delete[] in hid_free_enumeration
// matches it; an empty optional gives null.
wchar_t* CopyOrNull(const std::optional<std::wstring>& text) {
  if (!text) return nullptr;
  auto* copy = new wchar_t[text->size() + 1];
  std::copy(text->begin(), text->end(), copy);
  copy[text->size()] = L'\0';
  return copy;
}

}  // namespace

State& state() {
  static State the_state;
  return the_state;
}

void Reset() {
  const std::lock_guard<std::mutex> hold(the_lock);
  // Replacing the whole State under the lock means no call sees it half reset.
  state() = State{};
}

LockedState Locked() {
  // The unique_lock is moved into the result, so the lock stays held until the LockedState is
  // destroyed.
  return {std::unique_lock<std::mutex>(the_lock), state()};
}

void Deliver(const Report& report) {
  const std::lock_guard<std::mutex> hold(the_lock);
  state().input.push_back(report);
  // The notify follows the push under the lock, so a waiting hid_read_timeout checks its predicate
  // and finds the report.
  input_changed.notify_all();
}

void FailReads(int result) {
  const std::lock_guard<std::mutex> hold(the_lock);
  state().read_when_empty = result;
  input_changed.notify_all();
}

Report MakeReport(std::uint8_t id, std::uint8_t length_byte,
                  const std::vector<std::uint8_t>& payload) {
  Report report{};
  report[0] = id;
  report[1] = length_byte;
  // The payload lands in bytes 2 to 63, so anything beyond 62 bytes is cut; unused bytes stay zero
  // from report{}.
  std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 62), report.begin() + 2);
  return report;
}

Report MakeReport(std::uint8_t id, const std::vector<std::uint8_t>& payload) {
  // The length byte is the payload size taken modulo 256, e.g. 3 for a 3-byte payload.
  return MakeReport(id, static_cast<std::uint8_t>(payload.size()), payload);
}

}  // namespace fake_hid

using fake_hid::state;
using Hold = std::lock_guard<std::mutex>;

int hid_init() {
  const Hold hold(fake_hid::the_lock);
  ++state().init_calls;
  state().order.push_back("init");
  return state().init_result;
}

int hid_exit() {
  const Hold hold(fake_hid::the_lock);
  ++state().exit_calls;
  state().order.push_back("exit");
  return 0;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t* serial_number) {
  const Hold hold(fake_hid::the_lock);
  state().opens.push_back(
      {vendor_id, product_id,
       serial_number ? std::optional<std::wstring>(serial_number) : std::nullopt});
  state().order.push_back("open");
  return state().open_succeeds ? &fake_hid::the_device : nullptr;
}

int hid_set_nonblocking(hid_device*, int nonblock) {
  const Hold hold(fake_hid::the_lock);
  state().nonblocking = nonblock;
  return 0;
}

void hid_close(hid_device*) {
  const Hold hold(fake_hid::the_lock);
  ++state().close_calls;
  state().order.push_back("close");
}

int hid_write(hid_device*, const unsigned char* data, size_t length) {
  const Hold hold(fake_hid::the_lock);
  fake_hid::SentReport sent{{}, std::chrono::steady_clock::now()};
  // At most 64 bytes are kept; the steady_clock stamp lets tests check the time between writes.
  std::copy_n(data, std::min(length, sent.bytes.size()), sent.bytes.begin());
  state().writes.push_back(sent);
  // Once the scripted results are used up, each write answers its full length.
  if (state().write_results.empty()) return static_cast<int>(length);
  const int result = state().write_results.front();
  state().write_results.pop_front();
  return result;
}

int hid_read(hid_device*, unsigned char* data, size_t length) {
  const Hold hold(fake_hid::the_lock);
  ++state().read_calls;
  return fake_hid::TakeAnswer(state(), data, length);
}

int hid_read_timeout(hid_device*, unsigned char* data, size_t length, int milliseconds) {
  std::unique_lock<std::mutex> hold(fake_hid::the_lock);
  state().read_timeouts.push_back(milliseconds);
  // The timeout is recorded even for an interrupted call, and the interruption happens before any
  // wait.
  if (state().interrupted_waits > 0) {
    // As hidapi's poll cut short by a signal.
    --state().interrupted_waits;
    errno = EINTR;
    return -1;
  }
  const auto answers = [] { return fake_hid::ReadAnswers(state()); };
  // A negative value waits without a deadline, until a report or a failure is there.
  if (milliseconds < 0) {
    fake_hid::input_changed.wait(hold, answers);
  } else {
    fake_hid::input_changed.wait_for(hold, std::chrono::milliseconds(milliseconds), answers);
  }
  // After a timeout with nothing there, this answers read_when_empty, which is 0 unless set.
  return fake_hid::TakeAnswer(state(), data, length);
}

const wchar_t* hid_error(hid_device*) {
  const Hold hold(fake_hid::the_lock);
  // The pointer points into the State's string, so it stays valid only until error is changed or
  // Reset runs.
  return state().error ? state().error->c_str() : nullptr;
}

hid_device_info* hid_enumerate(unsigned short, unsigned short) {
  const Hold hold(fake_hid::the_lock);
  hid_device_info* head = nullptr;
  // Walking devices backward and prepending each node leaves the list in the same order as
  // devices; empty devices gives null.
  for (auto it = state().devices.rbegin(); it != state().devices.rend(); ++it) {
    auto* info = new hid_device_info{};
    if (it->path) {
      info->path = new char[it->path->size() + 1];
      // Copying size + 1 bytes includes the terminating null.
      std::memcpy(info->path, it->path->c_str(), it->path->size() + 1);
    }
    info->vendor_id = it->vendor_id;
    info->product_id = it->product_id;
    info->serial_number = fake_hid::CopyOrNull(it->serial_number);
    info->manufacturer_string = fake_hid::CopyOrNull(it->manufacturer);
    info->product_string = fake_hid::CopyOrNull(it->product);
    info->next = head;
    head = info;
  }
  return head;
}

void hid_free_enumeration(hid_device_info* list) {
  const Hold hold(fake_hid::the_lock);
  ++state().free_calls;
  while (list != nullptr) {
    hid_device_info* next = list->next;
    delete[] list->path;
    delete[] list->serial_number;
    delete[] list->manufacturer_string;
    delete[] list->product_string;
    delete list;
    list = next;
  }
}
