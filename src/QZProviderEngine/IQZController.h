#pragma once
// A controller brings one product area of the daemon up and down: Prepare()
// once after the Vault definition is loaded (configuration registrations),
// Start() once after the applications pool runs (handlers, loggers, caches,
// long-running jobs), RequestsEnded() during termination once the pools have
// ended and before the log files close, Stop() after that.
// The daemon object does not own its controllers. Failures are thrown as
// CQZGException and end start-up.

class IQZController {
public:
    virtual void Prepare() = 0;
    virtual void Start() = 0;
    virtual void RequestsEnded() {}
    virtual void Stop() = 0;
    virtual ~IQZController() = default;
};
