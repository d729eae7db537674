/*
 * Passes each call of the LibUSB interface straight to the C library and hands its return code
 * back unchanged. The adapter holds no state: contexts, lists and handles belong to the caller,
 * who must release them through the matching calls. One shared instance therefore serves all
 * users.
 */
#include "io/usb/LibUSB.h"

namespace korvel {

namespace {

class SystemLibUSB final : public LibUSB {
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    void exit(libusb_context* context) override { libusb_exit(context); }

    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override {
        return libusb_get_device_list(context, list);
    }
    // The 1 also drops the list's device references, so a device needed later has to be opened, or
    // referenced, before this call.
    void freeDeviceList(libusb_device** list) override { libusb_free_device_list(list, 1); }
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override {
        return libusb_get_device_descriptor(device, descriptor);
    }
    int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
        return libusb_get_active_config_descriptor(device, config);
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override {
        libusb_free_config_descriptor(config);
    }

    int open(libusb_device* device, libusb_device_handle** handle) override {
        return libusb_open(device, handle);
    }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    int kernelDriverActive(libusb_device_handle* handle, int interface) override {
        return libusb_kernel_driver_active(handle, interface);
    }
    int detachKernelDriver(libusb_device_handle* handle, int interface) override {
        return libusb_detach_kernel_driver(handle, interface);
    }
    int attachKernelDriver(libusb_device_handle* handle, int interface) override {
        return libusb_attach_kernel_driver(handle, interface);
    }
    int claimInterface(libusb_device_handle* handle, int interface) override {
        return libusb_claim_interface(handle, interface);
    }
    int releaseInterface(libusb_device_handle* handle, int interface) override {
        return libusb_release_interface(handle, interface);
    }

    // Blocks until the transfer ends or the time-out passes. A time-out may come after part of the
    // data went out, so `transferred` matters along with the return code.
    int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, const unsigned char* data,
                     int length, int* transferred, unsigned int timeoutMs) override {
        // Safe: libusb only reads the buffer of an OUT transfer.
        return libusb_bulk_transfer(handle, endpoint, const_cast<unsigned char*>(data), length, transferred,
                                    timeoutMs);
    }
};

} // namespace

LibUSB& systemLibUSB() {
    // Built on the first call, which C++ makes thread-safe, and kept until the program exits, so
    // the reference can be stored.
    static SystemLibUSB instance;
    return instance;
}

} // namespace korvel
