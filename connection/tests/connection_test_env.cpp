/*
 * Turns what the code under test asks of the program, and reports to it, into lines of one
 * EventLog that a test can wait on, count or print. ScriptedHost logs a question or screen and
 * then replies from fields the test filled in, in some cases through a callback made before the
 * request returns. Sink writes to the same log, which keeps reports and questions in order. World
 * starts the broker and the gateway, points the configuration at them and stops them at its end.
 * Locks are released before any callback runs.
 */
#include "connection_test_env.h"

#include <dirent.h>

#include <chrono>

#include "platform/device/network.h"

namespace conntest {

void EventLog::Add(const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
    }
    changed_.notify_all();
}

std::vector<std::string> EventLog::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

// Returns whether the line came, not where it stands. The whole line must match, so "ask 715" does
// not find "ask 715 Internet"; a line already in the log at or after from counts at once.
bool EventLog::WaitFor(const std::string& text, size_t from, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i] == text) return true;
        return false;
    });
}

size_t EventLog::Count(const std::string& text) const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), text));
}

std::string EventLog::Dump() const {
    std::string out;
    // Lines takes the lock and returns a copy; holding lock_ here as well would deadlock, since
    // std::mutex is not recursive.
    for (const std::string& line : Lines()) out += line + "; ";
    return out;
}

namespace {
// Each UTF-16 unit outside ASCII becomes '?', so a character made of a surrogate pair shows as
// two.
std::string Narrow(const WString& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}
}  // namespace

ScriptedHost::ScriptedHost(EventLog& log) : log_(log) {}

std::vector<TSavedConnection> ScriptedHost::SortedConnections() {
    std::lock_guard<std::mutex> guard(lock_);
    return saved;
}

bool ScriptedHost::FindConnectionEntry(const WString& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(saved.begin(), saved.end(), [&](const TSavedConnection& s) { return s.name == name; });
}

void ScriptedHost::AddConnectionEntry(const WString& name, uint32_t kind, uint16_t providerId) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        saved.push_back({name, kind, providerId});
    }
    // Logged after the entry is in, so a test woken by this line finds it in the saved list.
    log_.Add("saved " + Narrow(name));
}

void ScriptedHost::SetWISPrCredentials(const std::string& ssid, const WString& userName, const WString& password) {
    TWISPrProvider provider;
    if (store.FindProviderBySSID(ssid, provider)) {
        provider.userName = userName;
        provider.password = password;
        store.Replace(provider);
    }
    log_.Add("credentials stored " + ssid);
}

WString ScriptedHost::LoadString(int id) {
    if (id == 871) return u"ActiveSync";
    if (id == 962) return u"WiMAX connection";
    // Other ids give '#' and their last digit, so 715 and 785 both read "#5".
    return u"#" + WString(1, static_cast<char16_t>(u'0' + id % 10));
}

bool ScriptedHost::Answer(int textId) {
    // Runs before the lock is taken, because the callback may block for a while and other threads
    // must still be able to use the host.
    if (whileAsking) whileAsking(textId);
    std::lock_guard<std::mutex> guard(lock_);
    auto it = answers.find(textId);
    // A question with no answer left gets a no: with {true, false} scripted for 783, a third ask
    // is declined.
    if (it == answers.end() || it->second.empty()) return false;
    bool answer = it->second.front();
    it->second.pop_front();
    return answer;
}

bool ScriptedHost::AskYesNo(int textId) {
    log_.Add("ask " + std::to_string(textId));
    return Answer(textId);
}

bool ScriptedHost::AskYesNoText(int textId, const WString& argument) {
    log_.Add("ask " + std::to_string(textId) + " " + Narrow(argument));
    return Answer(textId);
}

void ScriptedHost::ShowError(int textId, const WString& detail) {
    log_.Add("error " + std::to_string(textId) + (detail.empty() ? "" : " " + Narrow(detail)));
}

void ScriptedHost::ShowWait(int textId, int kind) {
    log_.Add("wait " + std::to_string(textId) + "/" + std::to_string(kind));
}

void ScriptedHost::EndWait() {}

void ScriptedHost::AskNetworkKey(const std::string& ssid, IEnterNetworkKeyResult* result) {
    log_.Add("key? " + ssid);
    // An SSID without a scripted key is answered with an empty one, not left unanswered.
    WString key;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = networkKeys.find(ssid);
        if (it != networkKeys.end()) key = it->second;
    }
    result->OnNetworkKeyEntered(ssid, key);  // the popup is modal: the answer comes before the return
}

void ScriptedHost::ShowConnectionChoice(IChangeConnectionResult* result) {
    log_.Add("choice?");
    TConnectionEntry pick;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // With no picks left the result is not called, as when the user leaves the screen without
        // choosing.
        if (choices.empty()) return;
        pick = choices.front();
        choices.pop_front();
    }
    result->OnConnectionChosen(pick);
}

void ScriptedHost::ShowHotspotCredentials(const std::string& ssid, ICredentialsCallback* requester) {
    log_.Add("credentials? " + ssid);
    bool given;
    WString user, password;
    {
        std::lock_guard<std::mutex> guard(lock_);
        given = credentialsGiven;
        user = credentialUser;
        password = credentialPassword;
    }
    if (given)
        requester->OnCredentials(user, password);
    else
        requester->OnCancel();
}

void ScriptedHost::LeaveHotspotCredentials() { log_.Add("credentials left"); }

void ScriptedHost::ShowCurrentConnection() { log_.Add("show current"); }

void ScriptedHost::ExitProgram() { log_.Add("exit"); }

void Sink::OnConnected(EBearerKind bearer) { log_.Add("connected " + std::to_string(bearer)); }

void Sink::OnDisconnected() { log_.Add("disconnected"); }

World::World(velmo::test::HotspotGateway::Login login, const std::string& loginUrlHost, const std::string& scheme) {
    host.store.Load();
    broker.Start();
    velmo::test::HotspotGateway::Options options;
    options.login = login;
    options.loginUrlHost = loginUrlHost;
    options.loginUrlScheme = scheme;
    gateway = std::make_unique<velmo::test::HotspotGateway>(options);
    gateway->Start();
    gateway->WriteCaFile(root.Path() + "/ca.pem");
    // The condition is a callback and not a fixed value, because the test joins and leaves
    // simulated networks after this constructor has returned.
    gateway->SetIntercepting([] { return !plat::device::net::JoinedGateway().empty(); });
    config.homePageUrl = u"http://127.0.0.1/";
    config.brokerHost = "127.0.0.1";
    // Port and web host are read here, after both servers have started, so the Start calls must
    // stay above.
    config.brokerPort = broker.Port();
    config.webHost = gateway->WebHost();
    config.trustedCaFile = root.Path() + "/ca.pem";
}

World::~World() {
    gateway->Stop();
    broker.Stop();
    // Back to the network the process started on.
    plat::device::net::UseHostNetwork();
}

void World::AddProvider(uint16_t id, const std::string& ssids, const WString& name, const WString& user,
                        const WString& password) {
    TWISPrProvider p;
    p.id = id;
    p.name = name;
    p.ssids = ssids;
    p.userName = user;
    p.password = password;
    host.store.Add(p);
}

std::string World::Attempts() {
    std::string out;
    for (const std::string& name : plat::device::net::JoinHistory()) out += (out.empty() ? "" : ",") + name;
    return out;
}

// On Linux /proc/self/task holds one entry per thread; the "." and ".." entries are skipped. If
// the directory cannot be opened the count is 0.
size_t World::ThreadCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace conntest
