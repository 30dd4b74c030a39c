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
    : m_sink(sink), m_askUser(std::move(askUser)) {}

CGPSEngine::~CGPSEngine() { Stop(); }

bool CGPSEngine::IsGPSConfigured() {
    // The device's driver configuration follows whether gpsd answers.
    plat::device::RefreshGpsConfiguration();
    CRegistryKey drivers;
    if (!drivers.Open(HKEY_LOCAL_MACHINE, kDriversKey)) return false;
    WString current;
    drivers.QueryString(u"CurrentDriver", current);
    if (current.empty()) current = u"Control Panel Configured Device";
    CRegistryKey driver;
    WString port;
    return driver.Open(HKEY_LOCAL_MACHINE, WString(kDriversKey) + u"\\" + current) &&
           driver.QueryString(u"CommPort", port) && !port.empty();
}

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
    if (key.Open(HKEY_LOCAL_MACHINE, kSettingsKey) && key.QueryDWORD(kAllowedValue, allowed)) return allowed == 1;
    key.Close();
    // Asked once; the answer is kept.
    const bool yes = m_askUser && m_askUser();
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
    if (!allowed) Stop();
}

void CGPSEngine::Start(uint32_t seconds) {
    if (!UserAgreed()) {
        // The server learns that no position will come.
        m_sink->SetGPSState(1);
        return;
    }
    std::lock_guard<std::mutex> guard(m_runLock);
    m_configured = IsGPSConfigured();
    if (!m_stopped) return;  // the period stays
    m_stopped = false;
    // Everything the thread reads is in place before it starts.
    m_device = plat::device::GpsDevice::Open(m_newData.GetHandle(), m_stateChange.GetHandle());
    // A period of 0 would make the timer spin; one second is the shortest.
    m_period = (seconds ? seconds : 1) * 1000;
    m_due = true;
    if (!CThread::Start()) {
        // No reader thread: nothing would ever be reported, so the server learns that at once.
        m_stopped = true;
        m_period = 0;
        m_device.reset();
        m_sink->SetGPSState(1);
        return;
    }
    m_timer.Start(m_period, this);
}

void CGPSEngine::OnTimer() {
    if (m_configured) {
        m_due = true;
        const uint32_t period = m_period;
        if (period) m_timer.Start(period, this);
    } else {
        Stop();
    }
}

void CGPSEngine::Run() {
    std::vector<CSyncEvent*> events{&m_stateChange, &m_newData, &m_stopEvent};
    for (;;) {
        int index = -1;
        if (!CSyncEvent::WaitForAny(events, index, plat::kInfinite)) continue;
        if (index == 2) return;
        if (index == 0) {
            if (m_device && m_device->GetDeviceState() == plat::device::kGpsDeviceOn) FetchPosition(false);
        } else {
            if (!m_stateReported) {
                m_stateReported = true;
                m_sink->SetGPSState(0);
            }
            FetchPosition(true);
        }
    }
}

void CGPSEngine::FetchPosition(bool send) {
    if (!m_device) return;
    const uint32_t period = m_period;
    plat::device::GpsPosition position;
    if (!m_device->GetPosition(position, period ? period - 1 : 0)) return;
    const uint32_t both = plat::device::kGpsValidLatitude | plat::device::kGpsValidLongitude;
    if (!send || !m_due || (position.validFields & both) != both) return;
    int words[4];
    SplitPosition(position.latitude, position.longitude, words);
    m_sink->SendGPSPosition(words[0], words[1], words[2], words[3]);
    m_due = false;
}

void CGPSEngine::Stop() {
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_stopped) return;
    m_stopped = true;
    m_period = 0;
    m_timer.Stop();
    m_stopEvent.Set();
    Wait(plat::kInfinite);
    m_device.reset();
    m_sink->SetGPSState(m_configured ? 4 : 1);
}
