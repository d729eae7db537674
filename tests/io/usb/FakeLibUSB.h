#pragma once
// libusb as a test wants it: a list of made-up devices, every call recorded, and any call made
// to fail. Device and handle pointers are the fake's own objects; libusb never sees them.

#include "io/usb/LibUSB.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

struct FakeEndpoint {
    std::uint8_t address;    // bit 7 set: IN
    std::uint8_t attributes; // bits 0–1: transfer type (2 bulk, 3 interrupt)
};

struct FakeInterface {
    int number;
    std::vector<FakeEndpoint> endpoints;
};

struct FakeDevice {
    std::uint16_t vendor;
    std::uint16_t product;
    std::vector<FakeInterface> interfaces;
};

inline constexpr FakeEndpoint bulkOut(std::uint8_t n) {
    return {n, LIBUSB_TRANSFER_TYPE_BULK};
}
inline constexpr FakeEndpoint bulkIn(std::uint8_t n) {
    return {static_cast<std::uint8_t>(0x80 | n), LIBUSB_TRANSFER_TYPE_BULK};
}
inline constexpr FakeEndpoint interruptOut(std::uint8_t n) {
    return {n, LIBUSB_TRANSFER_TYPE_INTERRUPT};
}

/// A Push 3 as its display looks to the host: interface 0 with one bulk OUT endpoint.
inline FakeDevice push3() {
    return {0x2982, 0x1969, {{0, {bulkOut(0x01)}}, {1, {}}, {2, {bulkIn(2)}}}};
}

struct BulkWrite {
    std::uint8_t endpoint;
    std::vector<std::uint8_t> data;
    unsigned int timeoutMs;
    bool whole = true; ///< every byte taken, without an error
};

class FakeLibUSB final : public LibUSB {
public:
    std::vector<FakeDevice> devices;

    // Results to return; 0 is success.
    int initResult = 0;
    ssize_t listResult = 0; // a negative value fails the enumeration
    int openResult = 0;
    std::deque<int> openResults; // taken one per open before `openResult` applies
    int kernelDriver = 0; // what kernelDriverActive answers
    int detachResult = 0;
    int claimResult = 0;
    /// Decides each bulk write, numbered from 0 since the fake was made: the return code, and
    /// how many bytes were taken (all of them unless it says otherwise).
    std::function<int(std::size_t index, int length, int& transferred)> onBulk;

    std::vector<std::string> calls; // in call order, e.g. "open 0x1969", "claim 0"
    std::vector<BulkWrite> writes;  // every bulk write, the failed ones too
    int openHandles = 0;
    int openLists = 0;
    int openConfigs = 0;
    int contexts = 0;

    FakeLibUSB();
    ~FakeLibUSB() override;

    int init(libusb_context** context) override;
    void exit(libusb_context* context) override;
    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override;
    void freeDeviceList(libusb_device** list) override;
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
    void freeConfigDescriptor(libusb_config_descriptor* config) override;
    int open(libusb_device* device, libusb_device_handle** handle) override;
    void close(libusb_device_handle* handle) override;
    int kernelDriverActive(libusb_device_handle* handle, int interface) override;
    int detachKernelDriver(libusb_device_handle* handle, int interface) override;
    int attachKernelDriver(libusb_device_handle* handle, int interface) override;
    int claimInterface(libusb_device_handle* handle, int interface) override;
    int releaseInterface(libusb_device_handle* handle, int interface) override;
    int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, const unsigned char* data,
                     int length, int* transferred, unsigned int timeoutMs) override;

    /// The calls recorded since the last `takeCalls`.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

private:
    struct Config;
    std::vector<std::unique_ptr<Config>> configs_;
};

} // namespace korvel::test
