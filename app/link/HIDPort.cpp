/*
 * Carries a byte stream over 64-byte HID reports through hidapi, with the report id in byte 0 and
 * the payload count in byte 1. The constructor parses the device text and opens the device in
 * non-blocking mode, so reads return at once. Waiting happens only in wait_ready, which may hold
 * one read for read_some to take. read_some hands out bytes left over from earlier reports before
 * it touches the device, so bytes come out in arrival order. Each write call sends one report
 * capped at the payload size, and the caller loops for the rest.
 */
#include "link/HIDPort.h"

#include <hidapi.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "link/WideText.h"

namespace {

constexpr unsigned kReportSize = 64;
// Two bytes of each report hold the id and the payload count, leaving 62 for data.
constexpr unsigned kMaxPayload = kReportSize - 2;

// Each report kind has a plain id and a Vesta id. vesta_ids_ picks which one is sent, and on input
// it makes the Vesta input id accepted as well as the plain one.
constexpr std::uint8_t kDataId = 2;
constexpr std::uint8_t kVestaDataId = 6;
constexpr std::uint8_t kCommandId = 4;
constexpr std::uint8_t kVestaCommandId = 8;
constexpr std::uint8_t kInputId = 1;
constexpr std::uint8_t kVestaInputId = 5;

// What the device text names.
struct DeviceId {
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  std::optional<std::wstring> serial_number;  // none: any device of the two ids
};

std::optional<DeviceId> ParseDeviceText(const std::string& text) {
  std::vector<std::string> fields;
  // E.g. "1:2" gives two fields and no serial number, while "1:2:" gives three with the last one
  // empty, so an empty serial number counts as given.
  boost::algorithm::split(fields, text, [](char c) { return c == ':'; });
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  DeviceId id{};
  try {
    // A field that is empty, not a number, or above 65535 throws, and the whole text is rejected.
    id.vendor_id = boost::lexical_cast<std::uint16_t>(fields[0]);
    id.product_id = boost::lexical_cast<std::uint16_t>(fields[1]);
  } catch (const boost::bad_lexical_cast&) {
    return std::nullopt;
  }
  if (fields.size() == 3) {
    id.serial_number = mrl::Utf8ToWide(fields[2]);
    // Text that is not valid UTF-8 also rejects the whole device text.
    if (!id.serial_number) return std::nullopt;
  }
  return id;
}

// hidapi's text for the last failure of device (null: of opening and
// listing); null when there is none.
const wchar_t* FailureText(hid_device* device) {
  const wchar_t* text = hid_error(device);
  // hidapi answers "Success" rather than null when the last call did not fail.
  return text == nullptr || std::wstring_view(text) == L"Success" ? nullptr : text;
}

}  // namespace

const std::string HIDPort::kMalformedVIDPIDStr{
    "Error: Invalid vendor/product ID or serial number specified for HID device."};

HIDPort::HIDPort(const char* device, bool vesta_ids, std::ostream& err) : vesta_ids_(vesta_ids) {
  // Runs before parsing, so every constructed port has called hid_init before the hid_exit that
  // close, run by the destructor, makes, even when the text is malformed.
  hid_init();
  const std::optional<DeviceId> id = ParseDeviceText(device);
  if (!id) {
    err << kMalformedVIDPIDStr << '\n';
    return;
  }
  handle_ = hid_open(id->vendor_id, id->product_id,
                     id->serial_number ? id->serial_number->c_str() : nullptr);
  if (handle_ == nullptr) {
    if (const wchar_t* reason = FailureText(nullptr)) open_failure_ = mrl::WideToUtf8(reason);
    return;
  }
  // Without waiting, hid_read returns 0 when no report is there, which read_some takes to mean
  // there is nothing to hand out.
  hid_set_nonblocking(handle_, 1);
}

HIDPort::~HIDPort() {
  close();
}

int HIDPort::close() {
  if (handle_ != nullptr) hid_close(handle_);
  handle_ = nullptr;
  hid_exit();
  return 0;
}

void HIDPort::reset() {
  for (std::uint8_t command : {0x00, 0x01}) {
    write_command(&command, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

int HIDPort::SendReport(std::uint8_t id, const std::uint8_t* data, unsigned len, int attempts) {
  if (handle_ == nullptr) return -1;
  const unsigned n = std::min(len, kMaxPayload);
  // Bytes past the payload stay zero, and the full 64-byte report is sent on every path. E.g. len
  // 100 sends 62 bytes and returns 62, and the caller sends the other 38 next.
  std::uint8_t report[kReportSize] = {id, static_cast<std::uint8_t>(n)};
  std::copy_n(data, n, report + 2);
  int result = -1;
  // The retries follow one another with no pause between them.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    result = hid_write(handle_, report, kReportSize);
    if (result >= 0) return static_cast<int>(n);
  }
  return result;
}

int HIDPort::write_some(const std::uint8_t* data, unsigned len) {
  return SendReport(vesta_ids_ ? kVestaDataId : kDataId, data, len, kWriteAttempts);
}

int HIDPort::write_command(std::uint8_t* data, unsigned len) {
  return SendReport(vesta_ids_ ? kVestaCommandId : kCommandId, data, len, 1);
}

bool HIDPort::Accepted(std::uint8_t report_id) const {
  return report_id == kInputId || (vesta_ids_ && report_id == kVestaInputId);
}

int HIDPort::read_some(std::uint8_t* buf, unsigned len) {
  if (handle_ == nullptr) return -1;
  // Queued bytes are older than any report still waiting on the device, so they go out first.
  const auto from_queue = static_cast<unsigned>(std::min<std::size_t>(len, queue_.size()));
  std::copy_n(queue_.begin(), from_queue, buf);
  queue_.erase(queue_.begin(), queue_.begin() + from_queue);
  for (;;) {
    std::uint8_t report[kReportSize] = {};
    const int got = ReadReport(report);
    if (got < 0) return got;
    if (got == 0) return static_cast<int>(from_queue);
    // Reports with other ids are dropped, and the next report is read.
    if (!Accepted(report[0])) continue;
    const unsigned payload = report[1];
    // A count above 62 would copy past the end of the report, so it is refused before anything is
    // copied.
    if (payload > kMaxPayload) return -1;
    // When queued bytes have already filled buf, taken is 0 and the whole payload joins the queue
    // behind them. E.g. 10 bytes queued, len 4 and a 20-byte report leave 26 bytes queued.
    const unsigned taken = std::min(payload, len - from_queue);
    std::copy_n(report + 2, taken, buf + from_queue);
    queue_.insert(queue_.end(), report + 2 + taken, report + 2 + payload);
    return static_cast<int>(from_queue + taken);
  }
}

int HIDPort::ReadReport(std::uint8_t* report) {
  // With no held read, this is a non-blocking read of the device.
  if (!held_) return hid_read(handle_, report, kReportSize);
  std::copy(held_->report.begin(), held_->report.end(), report);
  const int result = held_->result;
  // The held read is handed out only once, result included, so a failure that wait_ready saw shows
  // up here.
  held_.reset();
  return result;
}

void HIDPort::wait_ready(Readiness readiness, std::chrono::milliseconds limit) {
  if (readiness == Readiness::kRoom || handle_ == nullptr) {
    GenericPort::wait_ready(readiness, limit);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  // exchange(false) consumes the wake request, so it ends only this wait and not the next one.
  while (!held_ && queue_.empty() && !wake_requested_.exchange(false)) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    HeldRead read;
    // Capping each read at kWakeCheck means the wake flag gets checked regularly; e.g. a limit of
    // 120 ms reads for 50, 50 and 20 ms.
    read.result = hid_read_timeout(handle_, read.report.data(), kReportSize,
                                   static_cast<int>(std::min(left, kWakeCheck).count()));
    // A signal that the program gives no meaning cut the wait short.
    if (read.result < 0 && errno == EINTR) continue;
    // A read that found nothing, or a report with another id, is dropped and the wait goes on; a
    // failure or an accepted report ends the wait.
    if (read.result < 0 || (read.result > 0 && Accepted(read.report[0]))) held_ = read;
  }
}

std::string HIDPort::getLastErrorString() const {
  const wchar_t* text = FailureText(handle_);
  if (text == nullptr) return {};
  std::string message = "Error: ";
  // Each wide character keeps only its low 8 bits.
  for (; *text != L'\0'; ++text) message += static_cast<char>(*text & 0xFF);
  return message;
}

HIDPort::DeviceList HIDPort::getDeviceList() {
  if (hid_init() != 0) return mrl::SpecificError::kHidapiInit;
  // Passing 0, 0 lists devices of every vendor and product.
  hid_device_info* const list = hid_enumerate(0, 0);
  if (list == nullptr) {
    hid_exit();
    return mrl::SpecificError::kHidEnumeration;
  }
  std::vector<HIDDevice> devices;
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    HIDDevice device;
    device.path = info->path != nullptr ? info->path : "";
    device.vendor_id = info->vendor_id;
    device.product_id = info->product_id;
    device.serial_number = mrl::WideToUtf8(info->serial_number);
    device.manufacturer = mrl::WideToUtf8(info->manufacturer_string);
    device.product = mrl::WideToUtf8(info->product_string);
    devices.push_back(std::move(device));
  }
  hid_free_enumeration(list);
  // hid_exit matches this function's own hid_init on every path that got past the hid_init check.
  hid_exit();
  return devices;
}
