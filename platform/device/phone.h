#pragma once
// The phone around the client, simulated: a modem with one cellular call at a time, the phone
// API (dialler and call log), the line API (line devices and dropping a call) and the phone's
// state, published as the device does in the registry under HKLM "System\State\Phone": the
// "Status" DWORD and the caller values. The modem and the call log live in "$VELMO_ROOT/phone.db",
// so a test and another process (testing/phonebook_tool) drive the same phone.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/device/local_time.h"

namespace plat::device {

inline constexpr const char16_t* kPhoneStateKey = u"System\\State\\Phone";
inline constexpr uint32_t kPhoneStatusIncoming = 0x00010000;
inline constexpr uint32_t kPhoneStatusCalling = 0x00020000;
inline constexpr uint32_t kPhoneStatusTalking = 0x20000000;
// The phone's radio is there: set with the first state the phone publishes.
inline constexpr uint32_t kPhoneStatusRadioPresent = 0x00000020;

// Phone API. Missing (profile "phone_api" is "0"): every call fails.
[[nodiscard]] bool PhoneApiAvailable();
// Places a call through the phone's dialler (the user confirms it there): the modem starts dialling.
[[nodiscard]] bool PhoneMakeCall(WStringView number);

// One call of the phone's call log. Times are UTC FILETIME values (100 ns since 1601).
struct CallLogEntry {
    uint32_t iom = 0;  // 0 missed, 1 incoming, 2 outgoing
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    WString number;
};

// An open call log: a snapshot of its entries, newest first, with a position.
class CallLog {
public:
    [[nodiscard]] bool Open();
    // Moves to index from the beginning; false past the end.
    [[nodiscard]] bool Seek(uint32_t index);
    // The entry at the position; false when it cannot be read.
    [[nodiscard]] bool GetEntry(CallLogEntry& entry) const;
    void Close();

private:
    struct Row {
        CallLogEntry entry;
        bool readable = true;
    };
    std::vector<Row> rows_;
    size_t position_ = 0;
    bool open_ = false;
};

// Line API.
[[nodiscard]] uint32_t LineInitialize(WStringView appName, uint32_t& deviceCount);  // app handle, 0 on failure
[[nodiscard]] bool LineNegotiateApiVersion(uint32_t app, uint32_t device, uint32_t low, uint32_t high,
                                           uint32_t& version);
[[nodiscard]] bool LineGetDevCaps(uint32_t app, uint32_t device, uint32_t version, uint32_t& mediaModes);
[[nodiscard]] uint32_t LineOpen(uint32_t app, uint32_t device, uint32_t version, uint32_t privileges,
                                uint32_t mediaModes);
// The calls of the line: the modem's call when the line is the voice device.
[[nodiscard]] bool LineGetNewCalls(uint32_t line, std::vector<uint32_t>& calls);
[[nodiscard]] bool LineSetCallPrivilege(uint32_t call, uint32_t privilege);
// Ends the call; a positive request id on success, a negative error otherwise.
[[nodiscard]] int32_t LineDrop(uint32_t call);
bool LineClose(uint32_t line);
void LineShutdown(uint32_t app);

// The simulated modem, for tests and testing/phonebook_tool.
// Line devices from profile "line_devices": "version:modes" items separated by ',' (default
// "0x10004:4", one voice device). The modem's call sits on the first device with media mode 4.
[[nodiscard]] bool ModemIncomingCall(WStringView number, WStringView name);  // rings
[[nodiscard]] bool ModemAnswer();                                            // the ringing call is taken
[[nodiscard]] bool ModemDial(WStringView number, WStringView name);          // the phone dials out
[[nodiscard]] bool ModemRemoteAnswer();                                      // the dialled party answers
[[nodiscard]] bool ModemHangUp();                                            // the call ends and is logged
[[nodiscard]] bool ModemAddCallLogEntry(const CallLogEntry& entry, bool readable = true);
// What the line API did in this process ("open 1", "drop 1", "close 1"), oldest first.
std::vector<std::string> LineLog();
void ClearLineLog();

// FILETIME of a Unix time in seconds.
uint64_t FileTimeFromUnix(int64_t seconds);
// A UTC FILETIME as the device's local calendar time.
SystemTime FileTimeToLocalTime(uint64_t fileTime);

}  // namespace plat::device
