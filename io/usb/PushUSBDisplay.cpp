#include "io/usb/PushUSBDisplay.h"

#include "core/push/PushDisplayFrame.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel {

namespace {

bool isBulkOut(const libusb_endpoint_descriptor& endpoint) {
    return (endpoint.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK &&
           (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT;
}

// The default alternate setting of the interface numbered `number`, if the configuration has it.
const libusb_interface_descriptor* findInterface(const libusb_config_descriptor& config, int number) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        if (interface.num_altsetting > 0 && interface.altsetting[0].bInterfaceNumber == number)
            return &interface.altsetting[0];
    }
    return nullptr;
}

} // namespace

PushUSBDisplay::PushUSBDisplay(LibUSB& usb) : usb_(usb) {}

PushUSBDisplay::~PushUSBDisplay() {
    close();
    if (context_) usb_.exit(context_);
}

bool PushUSBDisplay::open() {
    close();
    // A context learns of new devices only from hotplug events, which need a udev daemon:
    // without one it lists a replugged Push as the device that went away, which cannot be
    // opened, and never the one that came back. A fresh context scans afresh, once.
    for (bool fresh = context_ == nullptr;; fresh = true) {
        const Scan scan = scanAndOpen();
        if (scan == Scan::opened) return true;
        if (scan == Scan::failed) return false;
        usb_.exit(context_);
        context_ = nullptr;
        if (scan == Scan::notFound) return fail(notFoundText);
        if (fresh) return false; // gone in a fresh list too: the reason is recorded
    }
}

PushUSBDisplay::Scan PushUSBDisplay::scanAndOpen() {
    // A context that could not be made is tried again at the next open: the USB file system
    // may appear later.
    if (!context_ && usb_.init(&context_) != LIBUSB_SUCCESS) {
        context_ = nullptr;
        fail(enumerationFailedText);
        return Scan::failed;
    }
    libusb_device** list = nullptr;
    const ssize_t count = usb_.getDeviceList(context_, &list);
    if (count < 0) {
        fail(enumerationFailedText);
        return Scan::failed;
    }

    std::optional<Scan> result;
    for (ssize_t i = 0; i < count && !result; ++i) {
        if (const auto candidate = match(list[i])) result = openCandidate(*candidate);
    }
    // The open device holds its own reference, so the list's can go.
    usb_.freeDeviceList(list);
    return result.value_or(Scan::notFound);
}

std::optional<PushUSBDisplay::Candidate> PushUSBDisplay::match(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (usb_.getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) return std::nullopt;
    if (descriptor.idVendor != vendorID) return std::nullopt;
    if (std::find(productIDs.begin(), productIDs.end(), descriptor.idProduct) == productIDs.end())
        return std::nullopt;

    libusb_config_descriptor* config = nullptr;
    if (usb_.getActiveConfigDescriptor(device, &config) != LIBUSB_SUCCESS || !config) return std::nullopt;
    std::optional<Candidate> candidate;
    if (const auto* interface = findInterface(*config, interfaceNumber)) {
        candidate = Candidate{device, std::nullopt};
        for (int e = 0; e < interface->bNumEndpoints && !candidate->endpoint; ++e) {
            if (isBulkOut(interface->endpoint[e]))
                candidate->endpoint = interface->endpoint[e].bEndpointAddress;
        }
    }
    usb_.freeConfigDescriptor(config);
    return candidate;
}

PushUSBDisplay::Scan PushUSBDisplay::openCandidate(const Candidate& candidate) {
    libusb_device_handle* handle = nullptr;
    if (const int rc = usb_.open(candidate.device, &handle); rc != LIBUSB_SUCCESS) {
        fail(libusb_strerror(rc));
        return rc == LIBUSB_ERROR_NO_DEVICE ? Scan::gone : Scan::failed;
    }
    if (!candidate.endpoint) {
        usb_.close(handle);
        fail(noEndpointText);
        return Scan::failed;
    }
    bool detached = false;
    if (usb_.kernelDriverActive(handle, interfaceNumber) == 1) {
        if (const int rc = usb_.detachKernelDriver(handle, interfaceNumber); rc != LIBUSB_SUCCESS) {
            usb_.close(handle);
            fail(libusb_strerror(rc));
            return Scan::failed;
        }
        detached = true;
    }
    if (const int rc = usb_.claimInterface(handle, interfaceNumber); rc != LIBUSB_SUCCESS) {
        if (detached) usb_.attachKernelDriver(handle, interfaceNumber);
        usb_.close(handle);
        fail(libusb_strerror(rc));
        return Scan::failed;
    }
    handle_ = handle;
    endpoint_ = *candidate.endpoint;
    driverDetached_ = detached;
    lastError_.reset();
    isOpen_ = true;
    return Scan::opened;
}

void PushUSBDisplay::close() {
    if (handle_) {
        // Errors are of no use here: a device that vanished has released everything already.
        usb_.releaseInterface(handle_, interfaceNumber);
        if (driverDetached_) usb_.attachKernelDriver(handle_, interfaceNumber);
        usb_.close(handle_);
        handle_ = nullptr;
        driverDetached_ = false;
    }
    isOpen_ = false;
}

bool PushUSBDisplay::send(std::span<const std::uint8_t> frame) {
    if (!handle_ || frame.size() != PushDisplayFrame::frameBytes) return false;
    if (!write(PushDisplayFrame::header.data(), PushDisplayFrame::header.size())) return false;
    if (!write(frame.data(), frame.size())) return false;
    ++framesSent_;
    return true;
}

bool PushUSBDisplay::write(const std::uint8_t* data, std::size_t length) {
    const int size = static_cast<int>(length);
    int transferred = 0;
    const int rc = usb_.bulkTransfer(handle_, endpoint_, data, size, &transferred, writeTimeoutMs);
    if (rc == LIBUSB_SUCCESS && transferred == size) return true;
    // A write that took only part of the data leaves the display out of step with the frame
    // as surely as an error does.
    fail(rc != LIBUSB_SUCCESS ? std::string(libusb_strerror(rc))
                              : fmt::format("short write ({} of {} bytes)", transferred, size));
    close();
    return false;
}

bool PushUSBDisplay::fail(std::string text) {
    lastError_ = std::move(text);
    return false;
}

} // namespace korvel
