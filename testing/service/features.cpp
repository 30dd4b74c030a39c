/*
 * Answers what signed-in clients send and pushes messages to them on request. Clear messages
 * branch on their first byte once the transfer router has declined them, sealed ones on their
 * first plain byte, and add-on bodies on a two-letter code. Contacts, requests, stored messages
 * and held searches have no lock and belong to the loop thread, while add-on bodies, dials and
 * privacy flags sit under lock_ because other threads read them. The public senders build their
 * bytes first and post the sending through ToUser, which drops them when the account is not signed
 * in; chat and contact requests wait in stored_ until the next sign-in.
 */
#include "testing/service/features.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "testing/service/addon_samples.h"

namespace velmo::service {

namespace {

// Parts the request id from the asker in an authorisation text: request r1 from u1 reads
// "USUBAUTHr1?+;?u1".
constexpr std::string_view kRequestSeparator = "?+;?";

// The client's ANSI texts (Windows-1252) as UTF-8; the range 0x80-0x9F is taken as Latin-1.
std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // The bytes are taken as unsigned, or those from 0x80 up could be negative and pass for ASCII.
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
            // 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The length field counts the body alone, so a 5-byte body with a one-byte length makes 8 bytes in
// all. A width other than 1, 2 or 4 writes no length.
Bytes Message(char type, char sub, const Bytes& body, int lengthWidth) {
    Bytes out;
    Put8(out, static_cast<uint8_t>(type));
    Put8(out, static_cast<uint8_t>(sub));
    if (lengthWidth == 4) Put32(out, static_cast<uint32_t>(body.size()));
    if (lengthWidth == 2) Put16(out, static_cast<uint16_t>(body.size()));
    if (lengthWidth == 1) Put8(out, static_cast<uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// The whole configuration is swapped on the loop thread, where the handlers read it without a
// lock. Messages handled before the task runs still see the old one.
void Features::Configure(FeatureConfig config) {
    Routed([this, config = std::move(config)] { config_ = config; });
}

bool Features::SharesPresence(const std::string& a, const std::string& b) {
    // One order is enough to look up, because accepting inserts both orders and removing erases
    // both.
    return config_.presenceForAll || buddies_.count({a, b}) > 0;
}

void Features::ToUser(const std::string& user, const std::function<void(int)>& send) {
    // The account is looked up when the task runs, not when it is posted, so the client number is
    // current. The callback is copied because the caller's may be gone by then.
    Routed([this, user, send] {
        const int client = hub_.Find(user);
        if (client >= 0) send(client);
    });
}

void Features::SendText(int client, const std::string& text) {
    Bytes out;
    Put8(out, 'T');
    // The length has one byte, so it and the text are both cut at 255: a text of 300 bytes goes
    // out as its first 255.
    Put8(out, static_cast<uint8_t>(std::min<size_t>(text.size(), 255)));
    PutText(out, std::string_view(text).substr(0, 255));
    hub_.Send(client, out);
}

void Features::OnSignedIn(int client) {
    // What waited for the account goes out before its sample. The sample's "MD" pages are left for
    // AnswerAddonRequest, which sends them when asked.
    DeliverStored(client);
    for (const SampleNode& form : SignInSample(hub_.UserOf(client)))
        if (form.text != "MD") hub_.SendSealed(client, 'm', EncodeSampleMessage(form));
}

std::vector<SampleNode> Features::SignInSample(const std::string& user) {
    std::vector<SampleNode> forms;
    auto it = config_.addonSamples.find(user);
    std::string error;
    // An account without a configured sample gets an empty list silently; only a sample that fails
    // to load is reported. The sample is loaded again on each call, as nothing is kept here.
    if (it != config_.addonSamples.end() && !LoadSample(it->second, forms, error))
        std::fprintf(stderr, "sample %s: %s\n", it->second.c_str(), error.c_str());
    return forms;
}

void Features::DeliverStored(int client) {
    auto it = stored_.find(hub_.UserOf(client));
    if (it == stored_.end()) return;
    for (const Bytes& message : it->second) hub_.Send(client, message);
    // Erased once sent, so the next sign-in does not deliver the same messages again.
    stored_.erase(it);
}

// ---- clear messages

void Features::OnClearMessage(int client, const uint8_t* p, size_t n) {
    // The transfer router sees each message first; what it claims must not reach the opcode tests
    // below.
    if (transfers_.OnMessage(client, p, n)) return;
    const uint8_t op = p[0];
    if (op == 'A') {
        calls_.Media().OnSessionAudio(client, p, n);
    } else if (op == 'M' && n == 2) {
        calls_.Media().OnMediaPath(client, p[1] == 'U');
    } else if (op == 'V' && n == 3 && p[1] == 'D') {
        calls_.Media().OnDirectResult(client, p[2]);
    } else if (op == 'O') {
        calls_.OnAnswer(client);
    } else if (op == 'H') {
        calls_.OnHangup(client);
    } else if (op == 'U' && n >= 6) {
        // Opcode and a four-byte length fill the first 5 bytes, so the action is at 5 and the id
        // follows. The id may be empty.
        OnContactAction(client, p[5], AsText(p + 6, n - 6));
    } else if (op == 'I' && n >= 5) {
        OnChat(client, p + 5, n - 5);
    } else if (op == 'i' && p[1] == 'a' && n >= 3) {
        // Two opcode letters and a one-byte length put the body at 3.
        OnTyping(client, p + 3, n - 3);
    } else if (op == 'G' && n >= 2) {
        OnSearch(client, AsText(p + 2, n - 2));
    } else if (op == 'R' && n == 2) {
        // Every sound the client asks for is answered (an empty one when none is configured): the
        // client holds its login sequence until its downloads have arrived.
        auto file = config_.audioFiles.find(p[1] - 1);
        // Requests count from one while the configured ids count from zero: byte 1 finds entry 0.
        // The answer repeats the byte as it was sent.
        if (file == config_.audioFiles.end() && !config_.answerUnknownAudioFiles) return;
        const Bytes none;
        hub_.Send(client,
                  Message('R', static_cast<char>(p[1]), file != config_.audioFiles.end() ? file->second : none, 4));
    } else if (op == 'w' && n >= 4 && p[1] == 1) {
        hub_.Send(client, Message('w', 6, ProviderList(config_.providers), 2));
    }
}

void Features::OnContactAction(int client, uint8_t action, const std::string& id) {
    const std::string me = hub_.UserOf(client);
    // The id names an account for actions 1 and 2, but a request for 3 and 4.
    switch (action) {
    case 1: {  // add: the contact is asked
        const std::string request = "r" + std::to_string(nextRequest_++);
        // The entry stays until the asked account accepts or rejects it, so the answer can come
        // long after the asker has signed out.
        requests_[request] = {me, id};
        Bytes ask;
        Put8(ask, 'T');
        const std::string text = "USUBAUTH" + request + std::string(kRequestSeparator) + me;
        Put8(ask, static_cast<uint8_t>(text.size()));
        PutText(ask, text);
        const int other = hub_.Find(id);
        if (other >= 0) {
            hub_.Send(other, ask);
        } else {
            stored_[id].push_back(ask);
        }
        break;
    }
    case 2: {  // remove: both stop seeing each other
        buddies_.erase({me, id});
        buddies_.erase({id, me});
        // The remover is told the contact is offline even if the contact is signed in; the contact
        // hears the same only when signed in.
        hub_.SendPresence(client, id, false);
        const int other = hub_.Find(id);
        if (other >= 0) hub_.SendPresence(other, me, false);
        break;
    }
    case 3:
    case 4: {  // accept or reject the request of that id
        auto it = requests_.find(id);
        // Only the account that was asked may answer. An unknown id, or one already answered, is
        // ignored.
        if (it == requests_.end() || it->second.to != me) return;
        // Copied first, because erasing the request invalidates the iterator.
        const std::string asker = it->second.from;
        requests_.erase(it);
        const int other = hub_.Find(asker);
        if (action == 4) {
            // A rejection is not stored: an asker who is signed out never hears of it.
            if (other >= 0) SendText(other, "USUBNACK" + me);
            return;
        }
        // The pair is recorded even when the asker is signed out; the acknowledgement and both
        // presence messages need the asker signed in.
        buddies_.insert({me, asker});
        buddies_.insert({asker, me});
        if (other >= 0) {
            SendText(other, "USUBACK" + me);
            hub_.SendPresence(other, me, true);
            hub_.SendPresence(client, asker, true);
        }
        break;
    }
    default: break;
    }
}

void Features::OnChat(int client, const uint8_t* body, size_t n) {
    // kind, recipient, ':', text  ->  [8-byte id][kind][sender]':'[text]
    if (n < 2) return;
    const std::string all = AsText(body, n);
    // The search starts after the kind byte, so a kind equal to ':' is not taken for the
    // separator. In "Tu2:hi" the colon is at 3 and the recipient is the 2 bytes from 1, "u2".
    const size_t colon = all.find(':', 1);
    if (colon == std::string::npos) return;
    const std::string recipient = all.substr(1, colon - 1);
    Bytes forwarded;
    uint64_t id = nextMessageId_++;
    // The id goes out lowest byte first: 258 is 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) Put8(forwarded, static_cast<uint8_t>(id >> (8 * i)));
    Put8(forwarded, body[0]);
    PutText(forwarded, hub_.UserOf(client));
    // The rest is copied from the colon on, which supplies the separator and keeps further colons
    // in the text.
    PutText(forwarded, all.substr(colon));
    const Bytes message = Message('I', 0, forwarded, 4);
    const int other = hub_.Find(recipient);
    if (other >= 0) {
        hub_.Send(other, message);
    } else {
        stored_[recipient].push_back(message);  // handed over when the account signs in
    }
}

void Features::OnTyping(int client, const uint8_t* body, size_t n) {
    // kind, peer (ANSI), ':', state  ->  kind, sender (UTF-8), ':', state
    if (n < 3 || body[n - 2] != ':') return;
    // The state is the last byte and the colon the one before, which leaves n - 3 bytes for the
    // peer: 2 in "Ku2:1". It is converted because accounts are looked up by their UTF-8 name.
    const int other = hub_.Find(AnsiToUtf8(AsText(body + 1, n - 3)));
    // Typing for a peer who is signed out is dropped, not stored as chat is.
    if (other < 0) return;
    Bytes forwarded;
    Put8(forwarded, body[0]);
    PutText(forwarded, hub_.UserOf(client));
    Put8(forwarded, ':');
    Put8(forwarded, body[n - 1]);
    hub_.Send(other, Message('i', 'a', forwarded, 1));
}

void Features::OnSearch(int client, const std::string& text) {
    if (holdSearches_) {
        heldSearches_.push_back({client, text});
        return;
    }
    AnswerSearch(client, text);
}

void Features::AnswerSearch(int client, const std::string& text) {
    const std::string wanted = Lower(text);
    for (const auto& [id, nick] : hub_.Directory()) {
        // Either the id or the nick may contain the text, whatever its ASCII case. An empty text
        // matches every account.
        if (Lower(id).find(wanted) == std::string::npos && Lower(nick).find(wanted) == std::string::npos) continue;
        SendText(client, std::string("GR\x01") + id + " " + nick);
    }
    // Closes the list even when nothing matched, so a search without results is still answered.
    SendText(client, "GE");
}

void Features::HoldSearches(bool hold) {
    Routed([this, hold] {
        holdSearches_ = hold;
        if (hold) return;
        for (const auto& [client, text] : heldSearches_) {
            // A client whose session has ended since it asked has no user any more, and its search
            // is dropped. The others are answered in the order they asked.
            if (!hub_.UserOf(client).empty()) AnswerSearch(client, text);
        }
        heldSearches_.clear();
    });
}

// ---- sealed messages

void Features::OnSealedMessage(int client, bool addon, const Bytes& plain) {
    if (plain.empty()) return;
    if (addon) {
        {
            // The block ends the lock before the answer is made, so lock_ is not held while the
            // hub sends.
            std::lock_guard<std::mutex> guard(lock_);
            addonBodies_[hub_.UserOf(client)].push_back(AsText(plain.data(), plain.size()));
        }
        AnswerAddonRequest(client, plain);
        return;
    }
    switch (plain[0]) {
    case 's': OnPrivacy(client, plain); break;
    case 'D':
        // 'D', u8 length, media kind, call type, number, own IPv4 (4), own port (2).
        if (plain.size() >= 2 && plain[1] >= 8 && plain.size() >= 2u + plain[1]) {
            std::lock_guard<std::mutex> guard(lock_);
            // The length byte counts everything after itself, 8 bytes of it besides the number: a
            // length of 11 means a 3-byte number starting at 4. A dial that fails the size test is
            // not recorded but still reaches the call router.
            dials_[hub_.UserOf(client)].push_back(std::to_string(plain[3]) + " " +
                                                  AsText(plain.data() + 4, plain[1] - 8u));
        }
        calls_.OnDial(client, plain);
        break;
    case 'C': OnServiceAccount(client, plain); break;
    case 'w':
        // A login report is confirmed with its provider id.
        if (plain.size() >= 6 && plain[1] == 2) {
            Bytes id;
            Put16(id, Get16(plain.data() + 4));
            hub_.Send(client, Message('w', 5, id, 2));
        }
        break;
    default: break;
    }
}

void Features::OnPrivacy(int client, const Bytes& plain) {
    const std::string user = hub_.UserOf(client);
    uint8_t flags;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // 's', u16 7, 01, then three (index, flag) pairs: the flags are set.
        if (plain.size() >= 10 && plain[3] == 1) {
            uint8_t set = 0;
            // The pairs start at byte 4. Pairs (0,1), (1,0), (2,1) give 1 | 0 | 4 = 5. As the
            // value starts from 0, the message replaces the earlier flags instead of adding to
            // them.
            for (int i = 0; i < 3; ++i) set |= static_cast<uint8_t>((plain[5 + 2 * i] ? 1 : 0) << plain[4 + 2 * i]);
            privacy_[user] = set;
        }
        // Any other 's' message changes nothing and just gets the current flags, which are 0 for
        // an account that has set none.
        flags = privacy_[user];
    }
    // Each flag has its own byte at 8, 10 and 12; flags of 5 give 1, 0, 1.
    Bytes answer(16, 0);
    answer[0] = 's';
    answer[8] = flags & 1;
    answer[10] = (flags >> 1) & 1;
    answer[12] = (flags >> 2) & 1;
    hub_.SendSealed(client, 'Z', answer);
}

void Features::OnServiceAccount(int client, const Bytes& plain) {
    // 'C', u32 length, kind, service, ...
    if (plain.size() < 7) return;
    const uint8_t kind = plain[5];
    const uint8_t service = plain[6];
    uint8_t wireKind;
    // The client's kinds are numbered differently from those in the answer. A kind not listed gets
    // no answer.
    switch (kind) {
    case 6: wireKind = 1; break;  // registered
    case 2: wireKind = 2; break;  // removed
    case 3: wireKind = 3; break;
    case 0: wireKind = 4; break;
    case 5: wireKind = 5; break;  // phone number validated
    default: return;
    }
    std::string answer = "SBD";
    answer += static_cast<char>(kind == 5 ? 1 : service);
    answer += static_cast<char>(wireKind);
    // Appended as a char, since a zero byte inside a string literal would end the text early.
    answer += static_cast<char>(0);  // success
    SendText(client, answer);
    // A registration is followed by a status text that repeats the name the client gave. If the
    // name is cut short, only the result above is sent.
    if (kind == 6 && plain.size() >= 8) {
        const size_t nameLength = plain[7];
        if (plain.size() >= 8 + nameLength) {
            std::string status = "SS";
            status += static_cast<char>(service);
            status += static_cast<char>(0);  // enabled
            status += AsText(plain.data() + 8, nameLength);
            SendText(client, status);
        }
    }
}

void Features::AnswerAddonRequest(int client, const Bytes& plain) {
    if (plain.size() < 2) return;
    const std::string code = AsText(plain.data(), 2);
    if (code == "GC" && plain.size() >= 5) {
        Bytes answer;
        PutText(answer, "SF");
        // The two bytes from 3 are sent back so that the client can match the answer to its
        // request.
        Put16(answer, Get16(plain.data() + 3));
        Put8(answer, 0);  // accepted; only a refusal carries a text
        hub_.SendSealed(client, 'm', answer);
    } else if (code == "GM" && plain.size() >= 4) {
        if (!config_.answerAddonPages) return;
        const uint16_t channel = Get16(plain.data() + 2);
        for (const SampleNode& form : SignInSample(hub_.UserOf(client))) {
            // The page's channel is the number of its first item; the empty test must come first.
            // When no page matches, "NN" with the channel is sent instead.
            if (form.text == "MD" && !form.items.empty() && form.items[0].number == channel) {
                hub_.SendSealed(client, 'm', EncodeSampleMessage(form));
                return;
            }
        }
        Bytes answer;
        PutText(answer, "NN");
        Put16(answer, channel);
        hub_.SendSealed(client, 'm', answer);
    }
}

std::vector<std::string> Features::AddonBodies(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, so the caller can read it without the lock while more bodies arrive.
    return addonBodies_[user];
}

std::vector<std::string> Features::Dials(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    return dials_[user];
}

uint8_t Features::PrivacyFlags(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    return privacy_[user];
}

// ---- what the service sends on request

Bytes Features::ProviderList(const std::vector<HotspotProvider>& providers) {
    Bytes body;
    Put8(body, static_cast<uint8_t>(providers.size()));
    for (const HotspotProvider& p : providers) {
        Put16(body, 0);
        Put8(body, p.kind);
        Put16(body, p.id);
        // A withdrawn provider ends after its id, so a reader must look at the kind before
        // expecting the other fields.
        if (p.kind == 2) continue;
        Put16(body, p.version);
        Put16(body, p.credentialsVersion);
        Put8(body, static_cast<uint8_t>(p.ssids.size()));
        for (const std::string& ssid : p.ssids) {
            Put8(body, static_cast<uint8_t>(ssid.size()));
            PutText(body, ssid);
        }
        Put8(body, static_cast<uint8_t>(p.description.size()));
        PutText(body, p.description);
        // Logos have two-byte lengths, unlike the one-byte lengths of the texts around them.
        Put16(body, static_cast<uint16_t>(p.logo.size()));
        body.insert(body.end(), p.logo.begin(), p.logo.end());
        Put16(body, static_cast<uint16_t>(p.connectedLogo.size()));
        body.insert(body.end(), p.connectedLogo.begin(), p.connectedLogo.end());
        for (const std::string* text : {&p.userName, &p.password, &p.name}) {
            Put8(body, static_cast<uint8_t>(text->size()));
            PutText(body, *text);
        }
    }
    return body;
}

void Features::SendProviders(const std::string& user, std::vector<HotspotProvider> providers) {
    // Sent in the same form as the answer to a provider report, but the configuration stays as it
    // is: a later report is still answered from config_.
    ToUser(user, [this, providers](int client) { hub_.Send(client, Message('w', 6, ProviderList(providers), 2)); });
}

void Features::SendTextNotice(const std::string& user, const std::string& first, const std::string& second) {
    ToUser(user, [this, text = "TXT" + first + ":" + second](int client) { SendText(client, text); });
}

void Features::SendUpdate(const std::string& user, Bytes package) {
    ToUser(user, [this, package](int client) { hub_.Send(client, Message('U', 0, package, 4)); });
}

void Features::SendAddonPayload(const std::string& user, Bytes payload) {
    ToUser(user, [this, payload](int client) { hub_.SendSealed(client, 'm', payload); });
}

bool Features::SendSample(const std::string& user, const std::string& path) {
    std::vector<SampleNode> forms;
    std::string error;
    // True means that the sample was read, not that the account was signed in to hear it. Unlike
    // at sign-in, the "MD" pages are sent too.
    if (!LoadSample(path, forms, error)) return false;
    for (const SampleNode& form : forms) {
        const Bytes payload = EncodeSampleMessage(form);
        if (!payload.empty()) SendAddonPayload(user, payload);
    }
    return true;
}

void Features::SendPositionRequest(const std::string& user, uint8_t periodSeconds) {
    Bytes payload;
    PutText(payload, "CR");
    Put8(payload, periodSeconds);
    SendAddonPayload(user, payload);
}

void Features::SendPositionStop(const std::string& user) {
    Bytes payload;
    PutText(payload, "CT");
    SendAddonPayload(user, payload);
}

void Features::SendServiceStatus(const std::string& user, uint8_t service, bool enabled, const std::string& name) {
    std::string text = "SS";
    text += static_cast<char>(service);
    // The flag is inverted on the wire: 0 is enabled, 1 is disabled.
    text += static_cast<char>(enabled ? 0 : 1);
    text += name;
    ToUser(user, [this, text](int client) { SendText(client, text); });
}

void Features::SendServiceResult(const std::string& user, uint8_t service, uint8_t wireKind, bool success) {
    std::string text = "SBD";
    // Service and kind go out as given, without the translation OnServiceAccount makes; a result
    // of 0 means success.
    text += static_cast<char>(service);
    text += static_cast<char>(wireKind);
    text += static_cast<char>(success ? 0 : 1);
    ToUser(user, [this, text](int client) { SendText(client, text); });
}

void Features::SendRaw(const std::string& user, Bytes bytes) {
    // No opcode or length is added, so the bytes must already form a whole message.
    ToUser(user, [this, bytes](int client) { hub_.Send(client, bytes); });
}

}  // namespace velmo::service
