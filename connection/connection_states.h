/*
 * Declares the steps of a connection attempt behind one interface, IConnectionManagerState, so
 * that a driver can run or cancel the current step without knowing its class. Each state keeps a
 * reference to a CConnectionInstance it does not own, so the instance must outlive it. The loading
 * and connecting states hold their own copy of the entry and do not depend on the caller's.
 */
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
    CConnectionInstance& instance_;
    TConnectionEntry entry_;
    WString key_;
    plat::EventRef watcher_;  // set on cancel
    // Atomic, so that Cancel can set it from another thread while Run reads it without a lock.
    std::atomic<bool> cancelled_{false};
};

class CConnectionManagerLoadingWiMAXState : public IConnectionManagerState {
public:
    CConnectionManagerLoadingWiMAXState(CConnectionInstance& instance, TConnectionEntry entry);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& instance_;
    TConnectionEntry entry_;
    std::atomic<bool> cancelled_{false};
};

class CConnectionManagerConnectingToAPState : public IConnectionManagerState {
public:
    CConnectionManagerConnectingToAPState(CConnectionInstance& instance, TConnectionEntry entry);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& instance_;
    TConnectionEntry entry_;
    std::atomic<bool> cancelled_{false};
    bool waitShown_ = false;  // the first run only shows the wait, so that it can be cancelled
};

// The callback base is private: only this class can pass itself to the test as the receiver, and
// outside code cannot call OnTestResult through it.
class CConnectionManagerWISPrTestState : public IConnectionManagerState, private ITestWISPrConnectionCallback {
public:
    CConnectionManagerWISPrTestState(CConnectionInstance& instance, std::string ssid);
    ~CConnectionManagerWISPrTestState() override;
    uint32_t Run() override;
    void Cancel() override;

private:
    void OnTestResult(bool passed) override;

    CConnectionInstance& instance_;
    std::string ssid_;
    std::unique_ptr<CTestWISPrConnection> test_;
    std::mutex lock_;
    bool started_ = false;
    bool waiting_ = false;
    // An int, because a bool could not tell a failed test from one that has not answered.
    int result_ = -1;  // -1 none yet, 0 failed, 1 passed
};

class CConnectionManagerSocketTestState : public IConnectionManagerState {
public:
    explicit CConnectionManagerSocketTestState(CConnectionInstance& instance);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& instance_;
    // A member rather than a local of Run, so that Cancel can reach the tester while Run is
    // blocked in Test. A cancelled tester stays cancelled, so each state object is good for one
    // attempt.
    CConnectionTester tester_;
};

class CConnectionManagerMonitorConnectionState : public IConnectionManagerState {
public:
    explicit CConnectionManagerMonitorConnectionState(CConnectionInstance& instance);
    uint32_t Run() override;
    void Cancel() override;

private:
    CConnectionInstance& instance_;
    bool done_ = false;
};
