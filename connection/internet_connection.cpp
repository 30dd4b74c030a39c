/*
 * Brings up one link for a connection entry, works out which connected link carries it, and keeps
 * the result for the getters. Establish asks the platform for the link, lets ChooseBearer pick
 * among the reported ones and stores the outcome under lock_. WaitForDrop then blocks until the
 * link's event or cancel_ fires. Reset leaves cancel_ set, so Rearm has to come before the next
 * attempt.
 */
#include "connection/internet_connection.h"

#include <cctype>

#include "foundation/strings.h"

namespace net = plat::device::net;

CInternetConnection::CInternetConnection() : cancel_(plat::CreateEvent(true, false)) {}

CInternetConnection::~CInternetConnection() { Reset(); }

// Not required before Establish: destination_ starts as kInternet, so there is a destination even
// if this is not called.
bool CInternetConnection::MapHomePage(const WString& url) {
    return net::ConnectionManagerAvailable() && net::MapUrl(url, destination_);
}

EBearerKind CInternetConnection::ClassifyLink(uint32_t type, uint32_t subtype, const WString& description) {
    switch (type) {
    case net::kCellular:
        if (subtype == 1) return BEARER_GPRS;
        if (subtype == 2) {
            // This subtype does not settle the bearer, so the description does, in any letter
            // case: "My 3G link" gives BEARER_3G, "Operator" gives BEARER_GPRS. The cast to
            // unsigned char is needed because tolower is undefined for negative values.
            std::string lower = WideToAnsi(description);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return lower.find("3g") != std::string::npos ? BEARER_3G : BEARER_GPRS;
        }
        if (subtype == 3 || subtype == 4 || subtype == 5 || subtype == 7 || subtype == 10) return BEARER_3G;
        if (subtype == 6) return BEARER_EDGE;
        return BEARER_OTHER;
    case net::kNic: return subtype == 1 || subtype == 2 ? BEARER_NIC : BEARER_OTHER;
    case net::kBluetooth: return BEARER_BLUETOOTH;
    case net::kModem: return subtype == 1 || subtype == 2 ? BEARER_3G : BEARER_OTHER;
    case net::kVpn:
    // BEARER_NONE makes ChooseBearer pass over the link, as a VPN or proxy runs on top of another
    // one.
    case net::kProxy: return BEARER_NONE;
    case net::kPc: return subtype == 1 ? BEARER_DESKTOP : BEARER_OTHER;
    default: return BEARER_OTHER;
    }
}

CInternetConnection::Choice CInternetConnection::ChooseBearer(const std::vector<net::LinkStatus>& links,
                                                              uint32_t entryKind, bool activeSyncUp,
                                                              const WString& activeSyncName) {
    // The highest EBearerKind wins unless a link that suits the entry ends the search first. With
    // GPRS (0) and a NIC (4) connected, a system search gets the NIC, but an access point entry
    // gets GPRS, whichever is listed first.
    Choice best;
    for (const net::LinkStatus& link : links) {
        if (link.status != net::kLinkConnected) continue;
        EBearerKind kind = ClassifyLink(link.type, link.subtype, link.description);
        if (kind == BEARER_NONE) continue;
        // BEARER_NONE is 7, above every kind that can get here, so the first link needs its own
        // test: 0 > 7 would leave GPRS unchosen.
        if (best.bearer == BEARER_NONE || kind > best.bearer) best = {kind, link.description, link.ipv4};
        if (kind == BEARER_DESKTOP && entryKind != ENTRY_ACCESS_POINT) {
            best = {kind, activeSyncName, link.ipv4};
            break;
        }
        // While ActiveSync is up the search goes on past the NIC, so that a desktop link later in
        // the list can still win, 5 against 4.
        if (kind == BEARER_NIC && (entryKind == ENTRY_WIFI || entryKind == ENTRY_HOTSPOT) && !activeSyncUp) {
            best = {kind, link.description, link.ipv4};
            break;
        }
        if (kind <= BEARER_3G && entryKind == ENTRY_ACCESS_POINT) {
            best = {kind, link.description, link.ipv4};
            break;
        }
    }
    return best;
}

bool CInternetConnection::IsActiveSyncConnected() {
    for (const net::LinkStatus& link : net::QueryDetailedStatus())
        if (link.status == net::kLinkConnected && link.type == net::kPc && link.subtype == 1) return true;
    return false;
}

std::vector<TConnectionEntry> CInternetConnection::GetCellularAccessPoints() {
    std::vector<TConnectionEntry> out;
    if (!net::CellularAvailable()) return out;
    // The detailed status lists every access point the system knows, up or down.
    for (const net::LinkStatus& link : net::QueryDetailedStatus()) {
        if (link.type == net::kCellular || (link.type == net::kModem && link.subtype == 1))
            out.push_back({link.description, ENTRY_ACCESS_POINT, "", kNoProvider, nullptr});
    }
    return out;
}

void CInternetConnection::Rearm() { cancel_->Reset(); }

bool CInternetConnection::Establish(const TConnectionEntry& entry, bool activeSyncAllowed,
                                    const WString& activeSyncName) {
    // Nothing is asked of the connection manager for WiMAX, and connection_ is left as it is.
    // WaitForDrop then depends on the entry's waitHandle.
    if (entry.kind == ENTRY_WIMAX) {
        std::lock_guard<std::mutex> guard(lock_);
        bearer_ = BEARER_WIMAX;
        entryKind_ = entry.kind;
        name_ = entry.name;
        return true;
    }
    // A copy, so that mapping an access point name does not replace the home page's destination
    // for later attempts.
    net::Destination destination = destination_;
    bool byName = !(entry.kind == ENTRY_ACTIVESYNC || entry.kind == ENTRY_SYSTEM_SEARCH || entry.kind == ENTRY_WIFI ||
                    entry.kind == ENTRY_HOTSPOT);
    if (byName && !net::MapConnectionName(entry.name, destination)) return false;
    net::ConnectionRef connection;
    // Called without lock_, so the getters and Reset are not held up while the link comes up.
    if (net::EstablishSync(destination, 60000, cancel_.get(), connection) < 0) return false;
    Choice choice = ChooseBearer(net::QueryDetailedStatus(), entry.kind, IsActiveSyncConnected(), activeSyncName);
    bool refused = choice.bearer == BEARER_NONE;
    // The link that came up need not be the kind asked for. A system search takes whatever was
    // found; a Wi-Fi entry that ends on a desktop link is refused unless ActiveSync is allowed,
    // and an ActiveSync entry accepts nothing but a desktop link.
    if (entry.kind != ENTRY_SYSTEM_SEARCH) {
        if (choice.bearer == BEARER_DESKTOP && !activeSyncAllowed) refused = true;
        if (entry.kind == ENTRY_ACTIVESYNC && choice.bearer != BEARER_DESKTOP) refused = true;
    }
    // The connection is not yet in connection_, so a Reset made meanwhile could not release it; it
    // has to be released here.
    if (refused || cancel_->Wait(0)) {
        net::ReleaseConnection(connection);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    connection_ = connection;
    bearer_ = choice.bearer;
    ip_ = choice.ip;
    entryKind_ = entry.kind;
    name_ = entry.name;
    ssid_ = entry.ssid;
    // A search entry names no network, so the link found supplies the details: a NIC described as
    // "Home" is stored as ENTRY_WIFI with name and SSID "Home".
    if (entry.kind == ENTRY_SYSTEM_SEARCH) {
        name_ = choice.description;
        switch (choice.bearer) {
        case BEARER_GPRS:
        case BEARER_EDGE:
        case BEARER_3G: entryKind_ = ENTRY_ACCESS_POINT; break;
        case BEARER_NIC:
            entryKind_ = ENTRY_WIFI;
            ssid_ = WideToAnsi(choice.description);
            break;
        case BEARER_DESKTOP: entryKind_ = ENTRY_ACTIVESYNC; break;
        case BEARER_WIMAX: entryKind_ = ENTRY_WIMAX; break;
        default: entryKind_ = ENTRY_NONE; break;
        }
    }
    return true;
}

bool CInternetConnection::WaitForDrop(const TConnectionEntry& entry) {
    plat::EventRef link;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // lock_ is given up before the wait. Reset takes it before setting cancel_, so waiting
        // with it held would never end on a Reset.
        link = entry.waitHandle ? entry.waitHandle : net::ConnectionEvent(connection_);
    }
    // The order gives the result its meaning: index 0 is the cancel, index 1 the drop. Without a
    // link event only the cancel can end the wait.
    std::vector<plat::Event*> events{cancel_.get()};
    if (link) events.push_back(link.get());
    int which = plat::WaitForAny(events, plat::kInfinite);
    if (which == 1) {
        std::lock_guard<std::mutex> guard(lock_);
        if (connection_) net::ConnectionStatus(connection_);
        return true;
    }
    return false;
}

void CInternetConnection::Reset() {
    plat::device::net::ConnectionRef connection;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Swapping under the lock lets just one caller get the connection, so a second Reset does
        // not release it again. ssid_ is not cleared, so GetSSID still gives the last network.
        connection.swap(connection_);
        entryKind_ = ENTRY_NONE;
        bearer_ = BEARER_NONE;
        name_.clear();
        ip_.clear();
    }
    if (connection) net::ReleaseConnection(connection);
    cancel_->Set();
}

// Each getter locks for itself, so values from two calls may belong to different links if a Reset
// or Establish falls between them.
EBearerKind CInternetConnection::GetBearerKind() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bearer_;
}
uint32_t CInternetConnection::GetEntryKind() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entryKind_;
}
std::string CInternetConnection::GetSSID() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ssid_;
}
WString CInternetConnection::GetName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
}
std::string CInternetConnection::GetIPAddress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ip_;
}
