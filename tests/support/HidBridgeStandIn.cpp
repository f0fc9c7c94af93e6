// A stand-in for hidapi, preloaded into the program under test (LD_PRELOAD):
// one USB HID bridge, present only while MRL_TEST_HID_BRIDGE names a serial
// device (the simulated board's pseudo-terminal). The bridge carries its data
// reports to and from that line as the real one carries them to and from the
// board, and takes a reset as the board's line would: the reset commands 0x00
// (hold the board in reset) and 0x01 (let it go) each discard what the line
// holds, which the simulated board sees as a reset's flushes, 200 ms apart.
// Its endpoint is polled every other 1 ms USB frame: each hid_write takes 2 ms.

#include <fcntl.h>
#include <hidapi.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>

struct hid_device_ {
  int fd = -1;
  bool nonblocking = false;
};

namespace {

constexpr unsigned short kVendorId = 1155;
constexpr unsigned short kProductId = 22422;
constexpr std::size_t kReportSize = 64;
constexpr std::size_t kMaxPayload = kReportSize - 2;
constexpr std::chrono::milliseconds kReportTime{2};

const wchar_t* last_failure = nullptr;  // of opening and listing

const char* BridgeLine() {
  return std::getenv("MRL_TEST_HID_BRIDGE");
}

bool Matches(unsigned short vendor_id, unsigned short product_id) {
  return (vendor_id == 0 || vendor_id == kVendorId) &&
         (product_id == 0 || product_id == kProductId);
}

bool IsData(unsigned char id) {
  return id == 2 || id == 6;
}

bool IsCommand(unsigned char id) {
  return id == 4 || id == 8;
}

// Writes all of bytes to the line, waiting for room; false when it fails.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, bytes, len);
    if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, 10);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int hid_init(void) {
  return 0;
}

int hid_exit(void) {
  return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  if (BridgeLine() == nullptr || !Matches(vendor_id, product_id)) return nullptr;
  auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
  info->path = ::strdup(BridgeLine());
  info->vendor_id = kVendorId;
  info->product_id = kProductId;
  info->serial_number = ::wcsdup(L"STAND-IN");
  info->manufacturer_string = ::wcsdup(L"mrl tests");
  info->product_string = ::wcsdup(L"HID bridge stand-in");
  return info;
}

void hid_free_enumeration(hid_device_info* devices) {
  while (devices != nullptr) {
    hid_device_info* next = devices->next;
    std::free(devices->path);
    std::free(devices->serial_number);
    std::free(devices->manufacturer_string);
    std::free(devices->product_string);
    std::free(devices);
    devices = next;
  }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                     const wchar_t* serial_number) {
  const char* line = BridgeLine();
  if (line == nullptr || vendor_id != kVendorId || product_id != kProductId ||
      (serial_number != nullptr && std::wcscmp(serial_number, L"STAND-IN") != 0)) {
    last_failure = L"No such HID device";
    return nullptr;
  }
  const int fd = ::open(line, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    last_failure = L"The bridge's line does not open";
    return nullptr;
  }
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  auto* device = new hid_device;
  device->fd = fd;
  return device;
}

void hid_close(hid_device* device) {
  if (device == nullptr) return;
  ::close(device->fd);
  delete device;
}

int hid_set_nonblocking(hid_device* device, int nonblock) {
  device->nonblocking = nonblock != 0;
  return 0;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length) {
  if (device == nullptr || length < 2) return -1;
  std::this_thread::sleep_for(kReportTime);
  const std::size_t payload = std::min<std::size_t>({data[1], length - 2, kMaxPayload});
  if (IsData(data[0])) {
    if (!WriteAll(device->fd, data + 2, payload)) return -1;
  } else if (IsCommand(data[0])) {
    if (payload >= 1 && (data[2] == 0x00 || data[2] == 0x01)) ::tcflush(device->fd, TCIOFLUSH);
  } else {
    return -1;
  }
  return static_cast<int>(length);
}

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
  if (device == nullptr || length < 2) return -1;
  pollfd readable{device->fd, POLLIN, 0};
  const int ready = ::poll(&readable, 1, milliseconds);
  if (ready < 0 && errno != EINTR) return -1;
  if (ready <= 0) return 0;
  const std::size_t room = std::min(length - 2, kMaxPayload);
  unsigned char report[kReportSize] = {};
  const ssize_t got = ::read(device->fd, report + 2, room);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (got <= 0) return -1;
  report[0] = 1;
  report[1] = static_cast<unsigned char>(got);
  const std::size_t size = std::min(length, kReportSize);
  std::memcpy(data, report, size);
  return static_cast<int>(size);
}

int hid_read(hid_device* device, unsigned char* data, size_t length) {
  return hid_read_timeout(device, data, length, device->nonblocking ? 0 : -1);
}

const wchar_t* hid_error(hid_device* device) {
  return device == nullptr ? last_failure : nullptr;
}
