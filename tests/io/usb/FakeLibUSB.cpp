/*
 * Stands in for libusb in tests: it hands out pointers to its own objects, returns the results a
 * test has set and counts what is still open. Devices come from the public list, and their
 * addresses are passed as libusb_device pointers, so that list must not change while a device list
 * or handle is in use. Most calls are logged before their result is decided, so failed ones appear
 * too. Descriptor calls are not logged, and bulk writes are recorded apart from the other calls.
 */
#include "tests/io/usb/FakeLibUSB.h"

#include <algorithm>
#include <fmt/format.h>

namespace korvel::test {

namespace {

FakeDevice& fakeDevice(libusb_device* device) {
    return *reinterpret_cast<FakeDevice*>(device);
}

// Allocated by open and deleted by close.
struct Handle {
    FakeDevice* device;
};

Handle& fakeHandle(libusb_device_handle* handle) {
    return *reinterpret_cast<Handle*>(handle);
}

// Gives init a non-null address to hand out; it holds nothing, and the contexts are counted
// instead.
int contextToken;

} // namespace

// A configuration descriptor with the storage its pointers point into.
struct FakeLibUSB::Config {
    // The address of this member is what callers receive, and freeConfigDescriptor finds the entry
    // by it.
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<libusb_interface_descriptor> settings;
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
};

// Constructor and destructor are defined here because configs_ holds unique_ptrs to Config, which
// is incomplete in the header.
FakeLibUSB::FakeLibUSB() = default;
FakeLibUSB::~FakeLibUSB() = default;

int FakeLibUSB::init(libusb_context** context) {
    calls.push_back("init");
    // A failed init leaves the context pointer and the count untouched, so no exit is expected for
    // it.
    if (initResult != 0) return initResult;
    *context = reinterpret_cast<libusb_context*>(&contextToken);
    ++contexts;
    return 0;
}

void FakeLibUSB::exit(libusb_context*) {
    calls.push_back("exit");
    --contexts;
}

ssize_t FakeLibUSB::getDeviceList(libusb_context*, libusb_device*** list) {
    calls.push_back("list");
    // Only a negative value matters; otherwise the result is the number of devices.
    if (listResult < 0) return listResult;
    *list = new libusb_device*[devices.size() + 1];
    // The array has one extra slot for the null that ends the list, as in libusb.
    for (std::size_t i = 0; i < devices.size(); ++i)
        (*list)[i] = reinterpret_cast<libusb_device*>(&devices[i]);
    (*list)[devices.size()] = nullptr;
    ++openLists;
    return static_cast<ssize_t>(devices.size());
}

void FakeLibUSB::freeDeviceList(libusb_device** list) {
    calls.push_back("free list");
    delete[] list;
    --openLists;
}

int FakeLibUSB::getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    *descriptor = {};
    descriptor->idVendor = fakeDevice(device).vendor;
    descriptor->idProduct = fakeDevice(device).product;
    return 0;
}

int FakeLibUSB::getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) {
    const FakeDevice& d = fakeDevice(device);
    auto storage = std::make_unique<Config>();
    const std::size_t n = d.interfaces.size();
    // Sized before any address is taken, because growing these vectors later would leave the
    // pointers between them dangling.
    storage->interfaces.resize(n);
    storage->settings.resize(n);
    storage->endpoints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (const FakeEndpoint& e : d.interfaces[i].endpoints) {
            libusb_endpoint_descriptor endpoint{};
            endpoint.bEndpointAddress = e.address;
            endpoint.bmAttributes = e.attributes;
            storage->endpoints[i].push_back(endpoint);
        }
        libusb_interface_descriptor& setting = storage->settings[i];
        setting.bInterfaceNumber = static_cast<std::uint8_t>(d.interfaces[i].number);
        setting.bNumEndpoints = static_cast<std::uint8_t>(storage->endpoints[i].size());
        // Taken after the endpoints are added, since push_back may move them.
        setting.endpoint = storage->endpoints[i].data();
        storage->interfaces[i].altsetting = &setting;
        storage->interfaces[i].num_altsetting = 1;
    }
    storage->config.bNumInterfaces = static_cast<std::uint8_t>(n);
    storage->config.interface = storage->interfaces.data();
    *config = &storage->config;
    // Moving the unique_ptr does not move the Config, so the pointer just handed out stays valid
    // until it is freed.
    configs_.push_back(std::move(storage));
    ++openConfigs;
    return 0;
}

void FakeLibUSB::freeConfigDescriptor(libusb_config_descriptor* config) {
    // Compares addresses without reading through them. The count drops even if nothing matches, so
    // one free too many shows as a negative number.
    std::erase_if(configs_, [config](const auto& c) { return &c->config == config; });
    --openConfigs;
}

int FakeLibUSB::open(libusb_device* device, libusb_device_handle** handle) {
    calls.push_back(fmt::format("open {:#06x}", fakeDevice(device).product));
    int result = openResult;
    // Queued results come first, one per call. With one error queued and openResult at 0, the
    // first open fails and the second succeeds.
    if (!openResults.empty()) {
        result = openResults.front();
        openResults.pop_front();
    }
    if (result != 0) return result;
    *handle = reinterpret_cast<libusb_device_handle*>(new Handle{&fakeDevice(device)});
    ++openHandles;
    return 0;
}

void FakeLibUSB::close(libusb_device_handle* handle) {
    calls.push_back("close");
    delete &fakeHandle(handle);
    --openHandles;
}

int FakeLibUSB::kernelDriverActive(libusb_device_handle*, int interface) {
    calls.push_back(fmt::format("driver? {}", interface));
    return kernelDriver;
}

int FakeLibUSB::detachKernelDriver(libusb_device_handle*, int interface) {
    calls.push_back(fmt::format("detach {}", interface));
    return detachResult;
}

int FakeLibUSB::attachKernelDriver(libusb_device_handle*, int interface) {
    calls.push_back(fmt::format("attach {}", interface));
    return 0;
}

int FakeLibUSB::claimInterface(libusb_device_handle*, int interface) {
    calls.push_back(fmt::format("claim {}", interface));
    return claimResult;
}

int FakeLibUSB::releaseInterface(libusb_device_handle*, int interface) {
    calls.push_back(fmt::format("release {}", interface));
    return 0;
}

int FakeLibUSB::bulkTransfer(libusb_device_handle*, unsigned char endpoint, const unsigned char* data,
                             int length, int* transferred, unsigned int timeoutMs) {
    const std::size_t index = writes.size();
    // Recorded before the hook runs, so failed writes are kept. The bytes are copied in full, even
    // when fewer are then reported as taken.
    writes.push_back({endpoint, std::vector<std::uint8_t>(data, data + length), timeoutMs});
    // Starts at the full length, so a hook that leaves it alone reports a complete write.
    int taken = length;
    const int rc = onBulk ? onBulk(index, length, taken) : 0;
    *transferred = taken;
    writes[index].whole = rc == 0 && taken == length;
    return rc;
}

} // namespace korvel::test
