#pragma once
// Reports the device's position to the server while the server asks for it: one position per
// period, read from the device's GPS driver on a thread of its own. Nothing is reported unless the
// user agreed (asked once; the answer is kept as the setting "GPSReportingAllowed").
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/sync.h"
#include "foundation/thread.h"
#include "platform/device/gps.h"

// The engine's side: IMessagingEngine::SetGPSState and SendGPSPosition.
class IGPSReportSink {
public:
    virtual void SetGPSState(int state) = 0;
    // Latitude and longitude as the four 32-bit words of the two doubles (low word first).
    virtual void SendGPSPosition(int a, int b, int c, int d) = 0;

protected:
    ~IGPSReportSink() = default;
};

class CGPSEngine : public ITimerTaskCallback, public CThread {
public:
    // askUser puts the question (on the caller's thread) and returns the answer.
    CGPSEngine(IGPSReportSink* sink, std::function<bool()> askUser);
    ~CGPSEngine() override;

    // The server's start request with its period in seconds (0 counts as 1).
    virtual void Start(uint32_t seconds);
    // The server's stop request; nothing when already stopped.
    virtual void Stop();
    void OnTimer() override;
    void Run() override;

    // The user's answer changed in the settings: no stops a report under way.
    void SetReportingAllowed(bool allowed);
    bool IsRunning() const { return !m_stopped; }

    static bool IsGPSConfigured();
    static void SplitPosition(double latitude, double longitude, int words[4]);

private:
    bool UserAgreed();
    void FetchPosition(bool send);

    IGPSReportSink* m_sink;
    std::function<bool()> m_askUser;
    std::unique_ptr<plat::device::GpsDevice> m_device;
    CTimerTask m_timer;
    CSyncEvent m_stateChange{false, true};
    CSyncEvent m_newData{false, true};
    CSyncEvent m_stopEvent{false, true};
    std::atomic<uint32_t> m_period{0};
    std::atomic<bool> m_due{false};
    bool m_stateReported = false;
    std::atomic<bool> m_configured{false};
    std::atomic<bool> m_stopped{true};
    std::mutex m_runLock;  // Start and Stop come from the engine's worker and the timer's thread
};
