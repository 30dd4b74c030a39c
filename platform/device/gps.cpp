/*
 * Connects to gpsd and turns its reports into a latest fix, a device state and two events. Open
 * starts one thread per device; Run waits for data, reads it and passes it to Update, which stores
 * the result under Impl::lock for the getters to copy. A second, process-wide lock covers the
 * calls that open, read, stream or close a libgps session. RefreshGpsConfiguration is independent
 * of open devices: it makes a short probe connection and writes the outcome to the registry.
 */
#include "platform/device/gps.h"

#include <gps.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/device/profile.h"
#include "platform/registry/registry.h"

namespace plat::device {
namespace {

constexpr const char16_t* kDriversKey = u"System\\CurrentControlSet\\GPS Intermediate Driver\\Drivers";
constexpr const char16_t* kDriverName = u"gpsd";
// How long one look for data from gpsd waits before the thread checks for its stop (microseconds).
constexpr int kWaitMicroseconds = 100000;

// Splits at the last colon: "localhost:3000" gives "localhost" and "3000", while "localhost" alone
// keeps the default port 2947.
void Address(std::string& host, std::string& port) {
    const std::string address = GetProfileValue("gpsd").value_or("127.0.0.1:2947");
    const size_t colon = address.rfind(':');
    host = colon == std::string::npos ? address : address.substr(0, colon);
    port = colon == std::string::npos ? "2947" : address.substr(colon + 1);
}

// The stored size is in bytes and includes the terminating zero: "gpsd" is 5 units, so 10 bytes.
bool SetString(plat::reg::HKEY key, const char16_t* name, const WString& text) {
    WString data = text;
    data.push_back(u'\0');
    return plat::reg::SetValue(key, name, plat::reg::REG_SZ, reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<uint32_t>(data.size() * sizeof(char16_t))) == plat::reg::ERROR_SUCCESS;
}

// libgps keeps shared static buffers (its JSON reader), so no two threads may be inside it at once.
// Waiting for data is a plain select on the socket and stays outside.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool GpsApiAvailable() { return GetProfileValue("gps_api").value_or("1") != "0"; }

bool RefreshGpsConfiguration() {
    std::string host;
    std::string port;
    Address(host, port);
    gps_data_t probe{};
    bool answers = false;
    // With the API switched off answers stays false, so a CommPort left from an earlier run is
    // removed below.
    if (GpsApiAvailable()) {
        std::lock_guard<std::mutex> guard(LibraryLock());
        answers = gps_open(host.c_str(), port.c_str(), &probe) == 0;
        if (answers) gps_close(&probe);
    }
    plat::reg::HKEY drivers = nullptr;
    if (plat::reg::CreateKey(plat::reg::HKEY_LOCAL_MACHINE, kDriversKey, &drivers) != plat::reg::ERROR_SUCCESS)
        return answers;
    // Readers find the receiver through these values: unwritten, it is not configured.
    answers = SetString(drivers, u"CurrentDriver", kDriverName) && answers;
    plat::reg::HKEY driver = nullptr;
    if (plat::reg::CreateKey(drivers, kDriverName, &driver) == plat::reg::ERROR_SUCCESS) {
        if (answers) {
            const std::string text = host + ":" + port;
            // Widens byte by byte, which is right for ASCII addresses only.
            answers = SetString(driver, u"CommPort", WString(text.begin(), text.end()));
        } else {
            (void)plat::reg::DeleteValue(driver, u"CommPort");  // absent already is as good
        }
        plat::reg::CloseKey(driver);
    }
    plat::reg::CloseKey(drivers);
    return answers;
}

struct GpsDevice::Impl {
    // Belongs to the driver thread while it runs; Open uses it before the thread starts and the
    // destructor after the join.
    gps_data_t data{};
    EventRef newData;
    EventRef stateChange;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards the fix and the state below
    GpsPosition fix;
    uint64_t fixTime = 0;
    bool haveFix = false;
    uint64_t fixes = 0;
    int deviceState = 0;

    void Run() {
        while (!stop) {
            // False after a time-out, which leads back to the stop check, so a stop is noticed
            // within about 100 ms even when gpsd is silent.
            if (!gps_waiting(&data, kWaitMicroseconds)) continue;
            int read;
            {
                std::lock_guard<std::mutex> guard(LibraryLock());
                read = gps_read(&data, nullptr, 0);
            }
            if (read < 0) {
                // Reports the device off but keeps the last fix, which GetPosition goes on
                // returning until it is too old. The thread ends here and does not reconnect.
                Update(false, false);
                return;  // gpsd went away
            }
            const bool online = data.online.tv_sec != 0 || data.online.tv_nsec != 0 || (data.set & DEVICE_SET);
            // A position needs at least a 2D fix, and finite coordinates because gpsd marks
            // unknown ones as NaN.
            const bool position = (data.set & LATLON_SET) && data.fix.mode >= MODE_2D &&
                                  std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude);
            Update(online || position, position);
        }
    }

    // Runs on the driver thread, the one that fills data, so reading data.fix needs no library
    // lock.
    void Update(bool on, bool position) {
        bool stateChanged;
        {
            std::lock_guard<std::mutex> guard(lock);
            const int state = on ? kGpsDeviceOn : 0;
            stateChanged = state != deviceState;
            deviceState = state;
            if (position) {
                fix.validFields = kGpsValidLatitude | kGpsValidLongitude;
                fix.latitude = data.fix.latitude;
                fix.longitude = data.fix.longitude;
                fixTime = plat::NowMs();
                haveFix = true;
                ++fixes;
            }
        }
        // Both events are set after the lock is released, so a woken client can call the getters
        // at once. stateChange fires only when the state differs from the last one, newData on
        // every position.
        if (stateChanged) stateChange->Set();
        if (position) newData->Set();
    }
};

GpsDevice::GpsDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<GpsDevice> GpsDevice::Open(EventRef newData, EventRef stateChange) {
    // Update sets both events without checking them, so neither may be null.
    if (!GpsApiAvailable() || !newData || !stateChange) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->newData = std::move(newData);
    impl->stateChange = std::move(stateChange);
    std::string host;
    std::string port;
    Address(host, port);
    {
        std::lock_guard<std::mutex> guard(LibraryLock());
        // On failure no thread exists yet and impl is simply freed.
        if (gps_open(host.c_str(), port.c_str(), &impl->data) != 0) return nullptr;
        gps_stream(&impl->data, WATCH_ENABLE | WATCH_JSON, nullptr);
    }
    // Moving the unique_ptr into GpsDevice does not move the Impl, so the thread's pointer stays
    // valid until the destructor has joined it.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<GpsDevice>(new GpsDevice(std::move(impl)));
}

GpsDevice::~GpsDevice() {
    impl_->stop = true;
    // Join before taking the library lock: the thread may need that lock for a last gps_read, and
    // holding it here would deadlock.
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard<std::mutex> guard(LibraryLock());
    gps_stream(&impl_->data, WATCH_DISABLE, nullptr);
    gps_close(&impl_->data);
}

bool GpsDevice::GetPosition(GpsPosition& position, uint32_t maxAgeMs) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A fix exactly maxAgeMs old still counts: stored at 5000 and asked for at 7000, it passes
    // with 2000 and fails with 1999.
    if (!impl_->haveFix || plat::NowMs() - impl_->fixTime > maxAgeMs) return false;
    position = impl_->fix;
    return true;
}

int GpsDevice::GetDeviceState() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->deviceState;
}

uint64_t GpsDevice::FixCount() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->fixes;
}

}  // namespace plat::device
