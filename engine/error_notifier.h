#pragma once
// How the voice engine reports a fatal audio error to the engine; callable from any thread.
class IErrorNotifier {
public:
    virtual void ReportError(int code) = 0;

protected:
    // Not deleted through this interface: the object belongs to the engine.
    virtual ~IErrorNotifier() = default;
};
