/*
 * Simulates a phone whose modem state and call log live in a database, so processes that open it
 * share one call. Each change to the call goes through ChangeModem, which reads the modem row,
 * lets a small function check and alter it, writes it back in one transaction and then copies the
 * result to the registry. A call goes from Idle to Ringing or Dialling, to Talking if answered,
 * and back to Idle through EndCall, which also logs it. The line functions use the same modem, but
 * their handles, open lines and log belong to the process and sit behind one mutex.
 */
#include "platform/device/phone.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <sstream>

#include "platform/device/device_db.h"
#include "platform/device/profile.h"
#include "platform/registry/registry.h"

namespace plat::device {
namespace {

using detail::DeviceDb;
using detail::Statement;
using detail::WriteTransaction;

constexpr const char* kFile = "phone.db";
// The CHECK allows a single modem row, and INSERT OR IGNORE creates it idle the first time;
// running this again keeps a call in progress.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS modem(id INTEGER PRIMARY KEY CHECK(id = 1), state INTEGER, number TEXT,"
    " name TEXT, answered INTEGER, start INTEGER);"
    "INSERT OR IGNORE INTO modem VALUES(1, 0, '', '', 0, 0);"
    "CREATE TABLE IF NOT EXISTS call_log(seq INTEGER PRIMARY KEY AUTOINCREMENT, iom INTEGER, start INTEGER,"
    " end INTEGER, number TEXT, readable INTEGER);";
// The phone keeps this many call-log entries, as a device does.
constexpr int64_t kCallLogLimit = 200;

enum ModemState : int64_t { Idle = 0, Ringing = 1, Dialling = 2, Talking = 3 };

constexpr int32_t kLineErrorNoCall = -1;

struct Modem {
    ModemState state = Idle;
    WString number;
    WString name;
    bool outgoing = false;
    bool answered = false;
    int64_t start = 0;
};

uint64_t NowFileTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return FileTimeFromUnix(0) +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) * 10;
}

// The size passed includes the terminating zero: "ab" is stored as three char16_t, 6 bytes. An
// empty text is written too, which clears the former caller.
bool WriteString(plat::reg::HKEY key, const char16_t* name, WStringView text) {
    WString data(text);
    data.push_back(u'\0');
    return plat::reg::SetValue(key, name, plat::reg::REG_SZ, reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<uint32_t>(data.size() * sizeof(char16_t))) == plat::reg::ERROR_SUCCESS;
}

// Publishes the call as the phone does: the caller values first, then the status bits.
bool Publish(const Modem& modem) {
    plat::reg::HKEY key = nullptr;
    if (plat::reg::CreateKey(plat::reg::HKEY_LOCAL_MACHINE, kPhoneStateKey, &key) != plat::reg::ERROR_SUCCESS)
        return false;
    const bool incoming = modem.state != Idle && !modem.outgoing;
    const bool outgoing = modem.state != Idle && modem.outgoing;
    bool ok = WriteString(key, u"Incoming Caller Number", incoming ? modem.number : WString()) &&
              WriteString(key, u"Incoming Caller Name", incoming ? modem.name : WString()) &&
              WriteString(key, u"Caller Number", outgoing ? modem.number : WString()) &&
              WriteString(key, u"Caller Name", outgoing ? modem.name : WString());
    uint32_t status = 0;
    uint32_t size = sizeof status;
    uint32_t type = 0;
    if (plat::reg::QueryValue(key, u"Status", &type, reinterpret_cast<uint8_t*>(&status), &size) !=
            plat::reg::ERROR_SUCCESS ||
        type != plat::reg::REG_DWORD)
        status = kPhoneStatusRadioPresent;  // the first state published: the modem's radio is there
    // Clears just the three call bits, so other bits in the value survive: 0x20 becomes 0x10020
    // while a call rings and 0x20 again once idle.
    status &= ~(kPhoneStatusIncoming | kPhoneStatusCalling | kPhoneStatusTalking);
    if (modem.state == Ringing) status |= kPhoneStatusIncoming;
    if (modem.state == Dialling) status |= kPhoneStatusCalling;
    if (modem.state == Talking) status |= kPhoneStatusTalking;
    ok = ok && plat::reg::SetValue(key, u"Status", plat::reg::REG_DWORD, reinterpret_cast<const uint8_t*>(&status),
                                   sizeof status) == plat::reg::ERROR_SUCCESS;
    plat::reg::CloseKey(key);
    return ok;
}

bool ReadModem(DeviceDb& db, Modem& modem) {
    Statement q(db.Handle(), "SELECT state, number, name, answered, start FROM modem WHERE id = 1");
    if (q.Step() != SQLITE_ROW) return false;
    const int64_t raw = q.Int(0);
    // One column holds both state and direction: an outgoing call being dialled is stored as 2 |
    // 0x10 = 18, which gives back state 2 and outgoing here. WriteModem has to pack it the same
    // way.
    modem.state = static_cast<ModemState>(raw & 0xF);
    modem.outgoing = (raw & 0x10) != 0;
    modem.number = q.Text(1);
    modem.name = q.Text(2);
    modem.answered = q.Int(3) != 0;
    modem.start = q.Int(4);
    return true;
}

bool WriteModem(DeviceDb& db, const Modem& modem) {
    Statement set(db.Handle(),
                  "UPDATE modem SET state = ?, number = ?, name = ?, answered = ?, start = ? WHERE id = 1");
    return set.Bind(1, int64_t{modem.state} | (modem.outgoing ? 0x10 : 0))
               .Bind(2, modem.number)
               .Bind(3, modem.name)
               .Bind(4, int64_t{modem.answered})
               .Bind(5, modem.start)
               .Step() == SQLITE_DONE;
}

bool AppendLog(DeviceDb& db, const CallLogEntry& entry, bool readable) {
    Statement add(db.Handle(), "INSERT INTO call_log(iom, start, end, number, readable) VALUES(?, ?, ?, ?, ?)");
    if (add.Bind(1, int64_t{entry.iom})
            .Bind(2, static_cast<int64_t>(entry.startTime))
            .Bind(3, static_cast<int64_t>(entry.endTime))
            .Bind(4, entry.number)
            .Bind(5, int64_t{readable})
            .Step() != SQLITE_DONE)
        return false;
    // Runs after the insert, so max(seq) belongs to the new entry: with 201 it deletes seq 1 and
    // leaves 2 to 201.
    Statement trim(db.Handle(), "DELETE FROM call_log WHERE seq <= (SELECT max(seq) FROM call_log) - ?");
    return trim.Bind(1, kCallLogLimit).Step() == SQLITE_DONE;
}

// Runs change on the modem in one transaction, then publishes the new state.
template <typename Change>
bool ChangeModem(Change change) {
    auto db = DeviceDb::Open(kFile, kSchema);
    if (!db) return false;
    Modem modem;
    {
        WriteTransaction tx(*db);
        // The steps stop at the first failure, so when change refuses the current state, nothing
        // is written or committed.
        if (!tx.Begun() || !ReadModem(*db, modem) || !change(*db, modem) || !WriteModem(*db, modem) || !tx.Commit())
            return false;
    }
    // Comes after the commit, so the registry is not given a state that the database did not take.
    return Publish(modem);
}

// Refuses while another call exists. The start time is taken here, when ringing or dialling
// begins, so a logged call includes the wait for the answer.
bool StartCall(WStringView number, WStringView name, bool outgoing) {
    return ChangeModem([&](DeviceDb&, Modem& modem) {
        if (modem.state != Idle) return false;
        modem = Modem{outgoing ? Dialling : Ringing,      WString(number), WString(name), outgoing, false,
                      static_cast<int64_t>(NowFileTime())};
        return true;
    });
}

bool EndCall() {
    return ChangeModem([](DeviceDb& db, Modem& modem) {
        if (modem.state == Idle) return false;
        CallLogEntry entry;
        // An outgoing call is logged as 2 whether or not it was answered; an incoming one as 1 if
        // answered and 0 if missed.
        entry.iom = modem.outgoing ? 2 : (modem.answered ? 1 : 0);
        entry.startTime = static_cast<uint64_t>(modem.start);
        entry.endTime = NowFileTime();
        entry.number = modem.number;
        // Resets only after the entry has copied what it needs. The log insert runs inside
        // ChangeModem's transaction, so the call ends and is logged together or not at all.
        modem = Modem{};
        return AppendLog(db, entry, true);
    });
}

struct LineDevice {
    uint32_t version = 0;
    uint32_t mediaModes = 0;
};

// A device's number is its position among the items that parse, so a skipped item moves the later
// ones down by one. Base 0 lets stoul take hex and decimal: the default gives version 0x10004 and
// modes 4.
std::vector<LineDevice> LineDevices() {
    std::vector<LineDevice> devices;
    std::stringstream items(GetProfileValue("line_devices").value_or("0x10004:4"));
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        try {
            devices.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon), nullptr, 0)),
                               static_cast<uint32_t>(std::stoul(item.substr(colon + 1), nullptr, 0))});
        } catch (...) {
        }
    }
    return devices;
}

constexpr uint32_t kVoiceMode = 4;

// Tests a bit, not equality: for devices with modes 2 and 6 the answer is index 1, as 6 contains
// 4. Gives -1 when no device has voice.
int VoiceDevice(const std::vector<LineDevice>& devices) {
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].mediaModes & kVoiceMode) return static_cast<int>(i);
    }
    return -1;
}

// Lives as long as the process; lock guards the other members. App and line handles come from the
// same counter, raised before use, so 0 stays free to mean failure.
struct LineState {
    std::mutex lock;
    std::vector<std::string> log;
    uint32_t nextHandle = 0;
    std::vector<std::pair<uint32_t, uint32_t>> openLines;  // line handle, device
    int32_t nextRequest = 0;

    static LineState& Instance() {
        static LineState state;
        return state;
    }
};

// The modem's call handle: one call at a time, always 1.
constexpr uint32_t kCallHandle = 1;

}  // namespace

// The constant is the span from 1601 to 1970 in 100 ns units. Negative seconds work too, as the
// unsigned arithmetic wraps back to the right value.
uint64_t FileTimeFromUnix(int64_t seconds) {
    return static_cast<uint64_t>(seconds) * 10000000ull + 116444736000000000ull;
}

SystemTime FileTimeToLocalTime(uint64_t fileTime) {
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    // Times before 1970 are clamped to that epoch, since the unsigned subtraction would wrap.
    const uint64_t since = fileTime > kUnixEpoch ? fileTime - kUnixEpoch : 0;
    const time_t seconds = static_cast<time_t>(since / 10000000ull);
    struct tm local {};
    localtime_r(&seconds, &local);
    SystemTime out;
    out.year = static_cast<uint16_t>(local.tm_year + 1900);
    out.month = static_cast<uint16_t>(local.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out.day = static_cast<uint16_t>(local.tm_mday);
    out.hour = static_cast<uint16_t>(local.tm_hour);
    out.minute = static_cast<uint16_t>(local.tm_min);
    out.second = static_cast<uint16_t>(local.tm_sec);
    // What is left below a full second, in 100 ns units: 1234567 gives 123 ms.
    out.milliseconds = static_cast<uint16_t>(since % 10000000ull / 10000ull);
    return out;
}

bool PhoneApiAvailable() { return GetProfileValue("phone_api").value_or("1") != "0"; }

bool PhoneMakeCall(WStringView number) {
    if (!PhoneApiAvailable() || number.empty()) return false;
    return StartCall(number, WString(), true);
}

// Drops the former snapshot first, so a failed reopen leaves the log closed and empty. Later
// changes to the database do not show until the next Open.
bool CallLog::Open() {
    rows_.clear();
    position_ = 0;
    open_ = false;
    if (!PhoneApiAvailable()) return false;
    auto db = DeviceDb::Open(kFile, kSchema);
    if (!db) return false;
    Statement q(db->Handle(), "SELECT iom, start, end, number, readable FROM call_log ORDER BY seq DESC");
    while (q.Step() == SQLITE_ROW) {
        Row row;
        row.entry.iom = static_cast<uint32_t>(q.Int(0));
        row.entry.startTime = static_cast<uint64_t>(q.Int(1));
        row.entry.endTime = static_cast<uint64_t>(q.Int(2));
        row.entry.number = q.Text(3);
        row.readable = q.Int(4) != 0;
        rows_.push_back(std::move(row));
    }
    open_ = true;
    return true;
}

bool CallLog::Seek(uint32_t index) {
    if (!open_ || index >= rows_.size()) return false;
    position_ = index;
    return true;
}

// Does not move the position. An unreadable entry keeps its place in the list, so Seek can reach
// it though it is refused here.
bool CallLog::GetEntry(CallLogEntry& entry) const {
    if (!open_ || position_ >= rows_.size() || !rows_[position_].readable) return false;
    entry = rows_[position_].entry;
    return true;
}

void CallLog::Close() {
    rows_.clear();
    open_ = false;
}

uint32_t LineInitialize(WStringView appName, uint32_t& deviceCount) {
    if (appName.empty()) return 0;
    deviceCount = static_cast<uint32_t>(LineDevices().size());
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    return ++state.nextHandle;
}

bool LineNegotiateApiVersion(uint32_t app, uint32_t device, uint32_t low, uint32_t high, uint32_t& version) {
    const auto devices = LineDevices();
    if (app == 0 || device >= devices.size()) return false;
    const uint32_t offered = devices[device].version;
    if (offered < low) return false;
    // Picks the highest version both sides accept: an offer of 0x10004 against a range of 0x10003
    // to 0x20000 gives 0x10004, while a high of 0x10003 gives 0x10003.
    version = offered < high ? offered : high;
    return true;
}

bool LineGetDevCaps(uint32_t app, uint32_t device, uint32_t, uint32_t& mediaModes) {
    const auto devices = LineDevices();
    if (app == 0 || device >= devices.size()) return false;
    mediaModes = devices[device].mediaModes;
    return true;
}

uint32_t LineOpen(uint32_t app, uint32_t device, uint32_t, uint32_t, uint32_t mediaModes) {
    const auto devices = LineDevices();
    // The device must have every requested mode: modes 6 satisfy a request for 4, but modes 4 do
    // not satisfy one for 6.
    if (app == 0 || device >= devices.size() || (devices[device].mediaModes & mediaModes) != mediaModes) return 0;
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    const uint32_t line = ++state.nextHandle;
    state.openLines.emplace_back(line, device);
    state.log.push_back("open " + std::to_string(device));
    return line;
}

bool LineGetNewCalls(uint32_t line, std::vector<uint32_t>& calls) {
    calls.clear();
    uint32_t device = 0;
    {
        // Held just for the lookup; device is copied out so that the database is read without the
        // lock.
        auto& state = LineState::Instance();
        std::lock_guard<std::mutex> guard(state.lock);
        bool found = false;
        for (const auto& [handle, dev] : state.openLines) {
            if (handle == line) {
                device = dev;
                found = true;
            }
        }
        if (!found) return false;
    }
    // Another device is still a valid line, only without calls, so the result is true with an
    // empty list.
    if (static_cast<int>(device) != VoiceDevice(LineDevices())) return true;
    auto db = DeviceDb::Open(kFile, kSchema);
    Modem modem;
    if (db && ReadModem(*db, modem) && modem.state != Idle) calls.push_back(kCallHandle);
    return true;
}

bool LineSetCallPrivilege(uint32_t call, uint32_t) { return call == kCallHandle; }

int32_t LineDrop(uint32_t call) {
    if (call != kCallHandle || !EndCall()) return kLineErrorNoCall;
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    state.log.push_back("drop " + std::to_string(VoiceDevice(LineDevices())));
    return ++state.nextRequest;
}

bool LineClose(uint32_t line) {
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto it = state.openLines.begin(); it != state.openLines.end(); ++it) {
        if (it->first == line) {
            state.log.push_back("close " + std::to_string(it->second));
            state.openLines.erase(it);
            return true;
        }
    }
    return false;
}

// App handles are not recorded, so there is nothing to release; open lines stay until LineClose.
void LineShutdown(uint32_t) {}

bool ModemIncomingCall(WStringView number, WStringView name) { return StartCall(number, name, false); }

bool ModemDial(WStringView number, WStringView name) { return StartCall(number, name, true); }

// Works only on a ringing call. Setting answered makes EndCall log it as incoming instead of
// missed.
bool ModemAnswer() {
    return ChangeModem([](DeviceDb&, Modem& modem) {
        if (modem.state != Ringing) return false;
        modem.state = Talking;
        modem.answered = true;
        return true;
    });
}

// The outgoing flag stays set, so the number remains published under "Caller Number" and the call
// is logged as outgoing.
bool ModemRemoteAnswer() {
    return ChangeModem([](DeviceDb&, Modem& modem) {
        if (modem.state != Dialling) return false;
        modem.state = Talking;
        modem.answered = true;
        return true;
    });
}

bool ModemHangUp() { return EndCall(); }

// Adds to the log without touching the modem row or the registry; the transaction keeps the insert
// and the trim together.
bool ModemAddCallLogEntry(const CallLogEntry& entry, bool readable) {
    auto db = DeviceDb::Open(kFile, kSchema);
    if (!db) return false;
    WriteTransaction tx(*db);
    return tx.Begun() && AppendLog(*db, entry, readable) && tx.Commit();
}

std::vector<std::string> LineLog() {
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.log;
}

void ClearLineLog() {
    auto& state = LineState::Instance();
    std::lock_guard<std::mutex> guard(state.lock);
    state.log.clear();
}

}  // namespace plat::device
