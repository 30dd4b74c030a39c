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
    bool IsRunning() const { return !stopped_; }

    static bool IsGPSConfigured();
    static void SplitPosition(double latitude, double longitude, int words[4]);

private:
    bool UserAgreed();
    void FetchPosition(bool send);

    IGPSReportSink* sink_;
    std::function<bool()> askUser_;
    std::unique_ptr<plat::device::GpsDevice> device_;
    CTimerTask timer_;
    CSyncEvent stateChange_{false, true};
    CSyncEvent newData_{false, true};
    CSyncEvent stopEvent_{false, true};
    std::atomic<uint32_t> period_{0};
    std::atomic<bool> due_{false};
    bool stateReported_ = false;
    std::atomic<bool> configured_{false};
    std::atomic<bool> stopped_{true};
    std::mutex runLock_;  // Start and Stop come from the engine's worker and the timer's thread
};
