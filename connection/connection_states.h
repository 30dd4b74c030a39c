#pragma once
// The states of a connection attempt, in the order they hand over.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "connection/connection_instance.h"
#include "connection/connection_tester.h"
#include "connection/wispr_engine.h"

class CConnectionManagerLoadingWiFiState : public IConnectionManagerState {
public:
    CConnectionManagerLoadingWiFiState(CConnectionInstance& instance, TConnectionEntry entry, WString key);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& m_instance;
    TConnectionEntry m_entry;
    WString m_key;
    plat::EventRef m_watcher;  // set on cancel
    std::atomic<bool> m_cancelled{false};
};

class CConnectionManagerLoadingWiMAXState : public IConnectionManagerState {
public:
    CConnectionManagerLoadingWiMAXState(CConnectionInstance& instance, TConnectionEntry entry);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& m_instance;
    TConnectionEntry m_entry;
    std::atomic<bool> m_cancelled{false};
};

class CConnectionManagerConnectingToAPState : public IConnectionManagerState {
public:
    CConnectionManagerConnectingToAPState(CConnectionInstance& instance, TConnectionEntry entry);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& m_instance;
    TConnectionEntry m_entry;
    std::atomic<bool> m_cancelled{false};
    bool m_waitShown = false;  // the first run only shows the wait, so that it can be cancelled
};

class CConnectionManagerWISPrTestState : public IConnectionManagerState, private ITestWISPrConnectionCallback {
public:
    CConnectionManagerWISPrTestState(CConnectionInstance& instance, std::string ssid);
    ~CConnectionManagerWISPrTestState() override;
    uint32_t Run() override;
    void Cancel() override;

private:
    void OnTestResult(bool passed) override;

    CConnectionInstance& m_instance;
    std::string m_ssid;
    std::unique_ptr<CTestWISPrConnection> m_test;
    std::mutex m_lock;
    bool m_started = false;
    bool m_waiting = false;
    int m_result = -1;  // -1 none yet, 0 failed, 1 passed
};

class CConnectionManagerSocketTestState : public IConnectionManagerState {
public:
    explicit CConnectionManagerSocketTestState(CConnectionInstance& instance);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& m_instance;
    CConnectionTester m_tester;
};

class CConnectionManagerMonitorConnectionState : public IConnectionManagerState {
public:
    explicit CConnectionManagerMonitorConnectionState(CConnectionInstance& instance);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& m_instance;
    bool m_done = false;
};
