#pragma once
// What the module asks of the connection manager. The module works without one (the device is
// taken as connected); when a manager is plugged in, it reports through IInternetConnectionCallback.
class IInternetConnectionCallback {
public:
    virtual void OnConnected(int bearer) = 0;
    virtual void OnDisconnected() = 0;

protected:
    ~IInternetConnectionCallback() = default;
};

class IModuleConnectionManager {
public:
    virtual ~IModuleConnectionManager() = default;
    // Opens the adapter and starts the connection instance; false: the module runs without it.
    virtual bool Start() = 0;
    // Brings the connection up (its result arrives through the callback).
    virtual void Connect() = 0;
    virtual void StopAutoroaming() = 0;
    virtual void StartAutoroaming() = 0;
    // Stops the reconnect timer, forgets its pending action and stops the connection instance.
    virtual void Stop() = 0;
};
