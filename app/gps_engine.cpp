/*
 * Reports positions from the device's GPS driver to a sink, at most one per period. Starting needs
 * the user's consent, then opens the device, the reader thread and a one-shot timer. The timer
 * only marks a position as due, and the reader thread sends the next complete one and clears the
 * mark. Stopping joins that thread before the device is released, because the thread uses the
 * device without a lock.
 */
#include "app/gps_engine.h"

#include <cstring>

#include "foundation/registry.h"
#include "platform/base/log.h"

namespace {

constexpr const char16_t* kDriversKey = u"System\\CurrentControlSet\\GPS Intermediate Driver\\Drivers";
constexpr const char16_t* kSettingsKey = u"\\SOFTWARE\\Velmo";
constexpr const char16_t* kAllowedValue = u"GPSReportingAllowed";

}  // namespace

CGPSEngine::CGPSEngine(IGPSReportSink* sink, std::function<bool()> askUser)
    : sink_(sink), askUser_(std::move(askUser)) {}

CGPSEngine::~CGPSEngine() { Stop(); }

// Configured means that the current driver's own key exists and names a port that is not empty.
bool CGPSEngine::IsGPSConfigured() {
    // The device's driver configuration follows whether gpsd answers.
    (void)plat::device::RefreshGpsConfiguration();  // unrefreshed, the last configuration is read
    CRegistryKey drivers;
    if (!drivers.Open(HKEY_LOCAL_MACHINE, kDriversKey)) return false;
    WString current;
    (void)drivers.QueryString(u"CurrentDriver", current);  // unset: the default device below
    if (current.empty()) current = u"Control Panel Configured Device";
    CRegistryKey driver;
    WString port;
    return driver.Open(HKEY_LOCAL_MACHINE, WString(kDriversKey) + u"\\" + current) &&
           driver.QueryString(u"CommPort", port) && !port.empty();
}

// The bits are copied, not converted. Latitude 1.0 is 0x3FF0000000000000, so words[0] is 0 and
// words[1] is 0x3FF00000. The last memcpy keeps words with the top bit set intact as negative
// ints.
void CGPSEngine::SplitPosition(double latitude, double longitude, int words[4]) {
    uint32_t raw[4];
    uint64_t bits;
    std::memcpy(&bits, &latitude, sizeof bits);
    raw[0] = static_cast<uint32_t>(bits);
    raw[1] = static_cast<uint32_t>(bits >> 32);
    std::memcpy(&bits, &longitude, sizeof bits);
    raw[2] = static_cast<uint32_t>(bits);
    raw[3] = static_cast<uint32_t>(bits >> 32);
    for (int i = 0; i < 4; ++i) std::memcpy(&words[i], &raw[i], sizeof raw[i]);
}

bool CGPSEngine::UserAgreed() {
    CRegistryKey key;
    uint32_t allowed = 0;
    // A stored value other than 1 counts as no. A missing key or value falls through to the
    // question.
    if (key.Open(HKEY_LOCAL_MACHINE, kSettingsKey) && key.QueryDWORD(kAllowedValue, allowed)) return allowed == 1;
    key.Close();
    // Asked once; the answer is kept.
    const bool yes = askUser_ && askUser_();
    if (!key.Create(HKEY_LOCAL_MACHINE, kSettingsKey) || !key.SetDWORD(kAllowedValue, yes ? 1 : 0) || !key.Flush()) {
        plat::log::Write("gps", "the reporting answer could not be saved");  // asked again next time
    }
    return yes;
}

void CGPSEngine::SetReportingAllowed(bool allowed) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, kSettingsKey) || !key.SetDWORD(kAllowedValue, allowed ? 1 : 0) ||
        !key.Flush()) {
        plat::log::Write("gps", "the reporting answer could not be saved");
    }
    // Stops even when the answer could not be saved. A yes starts nothing by itself; that takes
    // another Start.
    if (!allowed) Stop();
}

void CGPSEngine::Start(uint32_t seconds) {
    if (!UserAgreed()) {
        // The server learns that no position will come.
        sink_->SetGPSState(1);
        return;
    }
    std::lock_guard<std::mutex> guard(runLock_);
    // Refreshed even when already running, since OnTimer and the final state in Stop depend on it.
    configured_ = IsGPSConfigured();
    if (!stopped_) return;  // the period stays
    stopped_ = false;
    // Everything the thread reads is in place before it starts.
    device_ = plat::device::GpsDevice::Open(newData_.GetHandle(), stateChange_.GetHandle());
    // A period of 0 would make the timer spin; one second is the shortest.
    period_ = (seconds ? seconds : 1) * 1000;
    // The first complete position goes out without waiting for a period to pass.
    due_ = true;
    if (!CThread::Start()) {
        // No reader thread: nothing would ever be reported, so the server learns that at once.
        stopped_ = true;
        period_ = 0;
        device_.reset();
        sink_->SetGPSState(1);
        return;
    }
    timer_.Start(period_, this);
}

void CGPSEngine::OnTimer() {
    if (configured_) {
        due_ = true;
        const uint32_t period = period_;
        if (period) timer_.Start(period, this);
    } else {
        // Without a configured driver the run lasts one period, then ends with state 1.
        Stop();
    }
}

void CGPSEngine::Run() {
    std::vector<CSyncEvent*> events{&stateChange_, &newData_, &stopEvent_};
    for (;;) {
        int index = -1;
        if (!CSyncEvent::WaitForAny(events, index, plat::kInfinite)) continue;
        // The indexes follow the order of the events vector: 0 state change, 1 new data, 2 stop.
        if (index == 2) return;
        if (index == 0) {
            if (device_ && device_->GetDeviceState() == plat::device::kGpsDeviceOn) FetchPosition(false);
        } else {
            if (!stateReported_) {
                stateReported_ = true;
                sink_->SetGPSState(0);
            }
            FetchPosition(true);
        }
    }
}

void CGPSEngine::FetchPosition(bool send) {
    if (!device_) return;
    const uint32_t period = period_;
    plat::device::GpsPosition position;
    // A 10-second period passes 9999. Once Stop has zeroed the period, 0 is passed instead of a
    // wrapped 0 - 1.
    if (!device_->GetPosition(position, period ? period - 1 : 0)) return;
    const uint32_t both = plat::device::kGpsValidLatitude | plat::device::kGpsValidLongitude;
    // The mark stays set when a coordinate is missing, so the next data is tried at once.
    if (!send || !due_ || (position.validFields & both) != both) return;
    int words[4];
    SplitPosition(position.latitude, position.longitude, words);
    sink_->SendGPSPosition(words[0], words[1], words[2], words[3]);
    due_ = false;
}

void CGPSEngine::Stop() {
    std::lock_guard<std::mutex> guard(runLock_);
    if (stopped_) return;
    stopped_ = true;
    // Zeroed before the timer is stopped, so that an OnTimer under way does not arm it again.
    period_ = 0;
    timer_.Stop();
    stopEvent_.Set();
    Wait(plat::kInfinite);
    device_.reset();
    sink_->SetGPSState(configured_ ? 4 : 1);
}
