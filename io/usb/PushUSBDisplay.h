#pragma once
// The Push's display over USB: finds its display interface, claims it and writes frames to its
// bulk OUT endpoint. Used from the display thread only; `isOpen` may be read from anywhere.

#include "io/usb/DisplayTransport.h"
#include "io/usb/LibUSB.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel {

class PushUSBDisplay final : public DisplayTransport {
public:
    static constexpr std::uint16_t vendorID = 0x2982; // Ableton
    /// Push 3, then Push 2: both take the same frames.
    static constexpr std::array<std::uint16_t, 2> productIDs = {0x1969, 0x1967};
    static constexpr int interfaceNumber = 0;
    static constexpr unsigned int writeTimeoutMs = 1000;

    /// When the USB device list cannot be had at all (no USB file system, for one).
    static constexpr const char* enumerationFailedText = "USB device enumeration failed";
    static constexpr const char* notFoundText = "Push display interface not found";
    static constexpr const char* noEndpointText = "no bulk OUT endpoint";

    explicit PushUSBDisplay(LibUSB& usb = systemLibUSB());
    ~PushUSBDisplay() override;
    PushUSBDisplay(const PushUSBDisplay&) = delete;
    PushUSBDisplay& operator=(const PushUSBDisplay&) = delete;

    /// Closes, then opens the first Push display interface found and claims it, detaching a
    /// kernel driver bound to it. Only the first matching device is tried (once more in a
    /// fresh device list when it has been unplugged since it was listed).
    bool open() override;
    /// Releases the interface, gives back a detached kernel driver and closes the device.
    void close() override;
    /// The 16-byte header, then the frame in one write, each with a 1 s time-out. On the bus the
    /// frame goes as the same 512-byte packets either way; one write costs one system call and
    /// one kernel copy instead of twenty.
    bool send(std::span<const std::uint8_t> frame) override;
    bool isOpen() const override { return isOpen_.load(); }
    std::optional<std::string> lastError() const override { return lastError_; }
    /// Frames written completely since this transport was made.
    std::uint64_t framesSent() const { return framesSent_.load(); }

private:
    struct Candidate {
        libusb_device* device;
        std::optional<std::uint8_t> endpoint; // the first bulk OUT endpoint of interface 0
    };

    enum class Scan {
        opened,
        notFound, // no Push display in the list
        gone,     // the one listed has been unplugged since
        failed,   // the reason is in lastError_
    };

    Scan scanAndOpen();
    std::optional<Candidate> match(libusb_device* device);
    Scan openCandidate(const Candidate& candidate);
    bool write(const std::uint8_t* data, std::size_t length);
    bool fail(std::string text);

    LibUSB& usb_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::uint8_t endpoint_ = 0;
    bool driverDetached_ = false;
    std::atomic<bool> isOpen_{false};
    std::atomic<std::uint64_t> framesSent_{0};
    std::optional<std::string> lastError_;
};

} // namespace korvel
