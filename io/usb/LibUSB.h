#pragma once
// The libusb calls the display transport makes, behind one interface so that a test can refuse
// an open, let a write time out or pull the device away in the middle of a frame. Each method is
// the libusb function of the same name, with its arguments and return codes.

#include <libusb.h>

namespace korvel {

class LibUSB {
public:
    virtual ~LibUSB() = default;

    virtual int init(libusb_context** context) = 0;
    virtual void exit(libusb_context* context) = 0;

    /// The number of devices, or a negative libusb error.
    virtual ssize_t getDeviceList(libusb_context* context, libusb_device*** list) = 0;
    /// Frees the list and drops the references it held.
    virtual void freeDeviceList(libusb_device** list) = 0;
    virtual int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
    virtual int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;

    virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    /// 1 when a kernel driver is bound to the interface, 0 when none, or a negative error.
    virtual int kernelDriverActive(libusb_device_handle* handle, int interface) = 0;
    virtual int detachKernelDriver(libusb_device_handle* handle, int interface) = 0;
    virtual int attachKernelDriver(libusb_device_handle* handle, int interface) = 0;
    virtual int claimInterface(libusb_device_handle* handle, int interface) = 0;
    virtual int releaseInterface(libusb_device_handle* handle, int interface) = 0;

    /// A synchronous bulk write to an OUT endpoint (libusb's signature takes a mutable buffer
    /// for both directions; an OUT transfer only reads it).
    virtual int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, const unsigned char* data,
                             int length, int* transferred, unsigned int timeoutMs) = 0;
};

/// The real libusb.
LibUSB& systemLibUSB();

} // namespace korvel
