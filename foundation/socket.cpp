/*
 * Puts one object around a platform socket handle and turns each platform result into a boolean or
 * a count, with the error kept in the object by way of Failed. The handle comes from Create,
 * serves Connect or Bind and the transfer calls, and is given up in Close. An overlapped receive
 * takes two steps: BeginReceiveFrom starts it and EndReceiveFrom collects the byte count, after
 * which the sender record can be read. That record, the overlapped state and the last error are
 * plain members shared by these calls; only the handle is atomic.
 */
#include "foundation/socket.h"

#include <cstring>

namespace net = plat::net;

namespace {

constexpr int kTypeStream = 0;
constexpr int kTypeDatagram = 1;

// Steers ResolveAddress between name lookup and dotted parsing. The ranges are compared directly,
// so the locale has no influence.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CSocket::CSocket()
    : socket_(net::kInvalidSocket),
      type_(0),
      senderAddressLength_(net::kSockAddrInLength),
      completedBytes_(0),
      lastError_(0) {}

CSocket::~CSocket() = default;

// Must run right after the failing platform call, since another network call in between could
// replace the error it picks up. A later success does not reset lastError_, so the stored value
// means something only after a failure.
bool CSocket::Failed() {
    lastError_ = net::GetLastError();
    return false;
}

bool CSocket::Create(int type) {
    type_ = type;
    net::Socket made = net::kInvalidSocket;
    if (type == kTypeStream) {
        made = net::OpenSocket(net::SocketKind::Stream, false);
    } else if (type == kTypeDatagram) {
        // Broadcast is left off: the media sockets only ever talk to the server and the peer, and
        // an address handed over by the network must not turn voice into a LAN broadcast.
        made = net::OpenSocket(net::SocketKind::Datagram, true);
    } else {
        // Failed reads the error from the platform, so an argument refused here has to be recorded
        // there first.
        net::SetLastError(net::kErrInvalid);
        return Failed();
    }
    if (made == net::kInvalidSocket) return Failed();
    // Stored only after a successful open: a failed Create leaves the previous handle in place.
    socket_ = made;
    return true;
}

bool CSocket::GetBytesAvailable(uint32_t& count) {
    if (!net::BytesReadable(socket_, count)) return Failed();
    return true;
}

// A count below length is handed on as it is; there is no loop here that sends the rest.
int CSocket::Send(const void* buffer, int length, int flags) {
    int result = net::Send(socket_, buffer, length, flags);
    if (result == net::kSocketError) Failed();
    return result;
}

bool CSocket::WaitWritable(uint32_t ms) {
    if (net::WaitWritable(socket_, ms)) return true;
    Failed();
    return false;
}

int CSocket::Receive(void* buffer, int capacity, int flags) {
    int result = net::Receive(socket_, buffer, capacity, flags);
    if (result == net::kSocketError) Failed();
    return result;
}

bool CSocket::SelectEvent(const plat::EventRef& event) {
    if (!event) {
        net::SetLastError(net::kErrInvalid);
        return Failed();
    }
    // Cleared before the selection, so that an old signal is not taken for network activity.
    // Clearing it afterwards could wipe out a signal the selection has already raised.
    event->Reset();
    if (!net::EventSelect(socket_, event, net::kFdRead | net::kFdClose)) return Failed();
    selectedEvent_ = event;
    return true;
}

void CSocket::Close() {
    // Taking the handle and marking the object closed is one atomic step. Of two threads in Close,
    // one gets the handle and the other gets kInvalidSocket, so the same handle is not closed
    // twice.
    net::Socket open = socket_.exchange(net::kInvalidSocket);
    if (open != net::kInvalidSocket) (void)net::CloseSocket(open);  // the handle is given up either way
}

int CSocket::ResolveAddress(SockAddrIn& address, const char* host, uint16_t port) {
    address = SockAddrIn{};
    address.family = net::kAfInet;
    address.port = net::HostToNet16(port);
    if (host != nullptr && IsAsciiLetter(host[0])) {
        uint32_t found = 0;
        int error = net::ResolveIPv4(host, found);
        if (error != 0) return error;
        address.addr = found;
        return 0;
    }
    // The parsed address goes into the record unconverted, unlike the port. A host name that
    // begins with a digit also ends up here and gives kErrHostNotFound instead of a lookup.
    uint32_t parsed = net::InetAddr(host);
    if (parsed == net::kInAddrNone) return net::kErrHostNotFound;
    address.addr = parsed;
    return 0;
}

int CSocket::CreateAddress(const char* host, uint16_t port, std::unique_ptr<SockAddrIn>& address, int& length) {
    // Built locally and handed over only on success, so an error leaves both address and length as
    // the caller had them.
    auto made = std::make_unique<SockAddrIn>();
    int error = ResolveAddress(*made, host, port);
    if (error != 0) return error;
    address = std::move(made);
    length = net::kSockAddrInLength;
    return 0;
}

bool CSocket::Connect(const char* host, uint16_t port) {
    std::unique_ptr<SockAddrIn> address;
    int length = 0;
    int error = CreateAddress(host, port, address, length);
    if (error != 0) {
        // The resolver returns its error instead of setting it in the platform, so it is stored
        // directly; Failed would fetch an unrelated code.
        lastError_ = error;
        return false;
    }
    return ConnectAddress(address.get(), length);
}

bool CSocket::ConnectAddress(const SockAddrIn* address, int length) {
    if (!net::Connect(socket_, address, length)) return Failed();
    return true;
}

bool CSocket::Bind(uint16_t port) {
    SockAddrIn address;
    address.family = net::kAfInet;
    address.port = net::HostToNet16(port);
    address.addr = net::HostToNet32(net::kInAddrAny);
    if (!net::Bind(socket_, &address, net::kSockAddrInLength)) return Failed();
    return true;
}

bool CSocket::SetNoDelay() {
    if (!net::SetNoDelay(socket_, true)) return Failed();
    return true;
}

int CSocket::SendTo(const void* buffer, int length, const SockAddrIn* address, int addressLength, int flags) {
    int result = net::SendTo(socket_, buffer, length, flags, address, addressLength);
    if (result == net::kSocketError) Failed();
    return result;
}

bool CSocket::BeginReceiveFrom(const plat::EventRef& event, void* buffer, int capacity) {
    // A receive still pending writes the sender's address and the buffer: end it before they are
    // reused.
    net::CancelReceive(socket_);
    overlapped_ = net::Overlapped{};
    overlapped_.event = event;
    // The platform gets this length by address and may overwrite it, so the full record size is
    // restored before each receive.
    senderAddressLength_ = net::kSockAddrInLength;
    // A count from an earlier immediate completion that was not collected would otherwise be
    // returned for this receive.
    completedBytes_ = 0;
    uint32_t received = 0;
    if (net::ReceiveFromOverlapped(socket_, buffer, capacity, &senderAddress_, &senderAddressLength_, received,
                                   overlapped_)) {
        // Lets a caller wait on the event in both cases, whether the datagram was already there or
        // comes later.
        if (event) event->Set();
        completedBytes_ = received;
        return true;
    }
    // Pending arrives as an error code too; storing it lets the caller tell a pending receive from
    // a finished one.
    Failed();
    return lastError_ == net::kErrIoPending;
}

bool CSocket::EndReceiveFrom(uint32_t& count) {
    // A count kept by an immediate completion is handed out once and cleared. Zero means none was
    // kept, so pending receives, and immediate ones of 0 bytes, are settled by
    // GetOverlappedResult.
    if (completedBytes_ != 0) {
        count = completedBytes_;
        completedBytes_ = 0;
        return true;
    }
    if (!net::GetOverlappedResult(socket_, overlapped_, count)) {
        count = 0;
        return Failed();
    }
    return true;
}

// Only wakes the waiter: the receive itself stays outstanding. Does nothing before a
// BeginReceiveFrom has supplied an event.
void CSocket::SignalReceiveEvent() {
    if (overlapped_.event) overlapped_.event->Set();
}

void CSocket::GetSenderAddress(std::string& text, uint16_t& port) const {
    IPv4ToString(text, senderAddress_.addr);
    // Not converted: on a little-endian machine port 5060 (0x13C4) comes out as 50195 (0xC413).
    port = senderAddress_.port;
}

// The pointer refers to the member itself, so the next receive overwrites what it shows and it
// must not outlive the object.
const SockAddrIn* CSocket::GetSenderSockaddr(int& length) const {
    length = senderAddressLength_;
    return &senderAddress_;
}

bool StartWinsock() { return net::Startup(2, 0) == 0; }

void StopWinsock() { (void)net::Cleanup(); }  // an unmatched stop has nothing to undo

std::unique_ptr<SockAddrIn> GetLocalHostAddress(uint16_t port, int& length) {
    uint32_t own = net::GetOutgoingIPv4();
    if (own == 0) return nullptr;
    auto address = std::make_unique<SockAddrIn>();
    address->family = net::kAfInet;
    address->port = net::HostToNet16(port);
    address->addr = own;
    length = net::kSockAddrInLength;
    return address;
}

void IPv4ToString(std::string& text, uint32_t address) {
    uint8_t bytes[4];
    // Copying the bytes instead of shifting the number keeps the memory order, so the text is the
    // same on little-endian and big-endian machines.
    std::memcpy(bytes, &address, sizeof(bytes));
    text = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}
