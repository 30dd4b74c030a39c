// Changes the simulated device from outside, as another program on the phone would: contacts of
// the device's phone book and calls of its modem. Works on the device root of $VELMO_ROOT.
//
//   phonebook_tool add FIRST LAST [FIELD=NUMBER]...      prints the new contact's id
//   phonebook_tool change ID FIRST LAST [FIELD=NUMBER]...
//   phonebook_tool remove ID
//   phonebook_tool list
//   phonebook_tool call incoming NUMBER [NAME] | call dial NUMBER [NAME] | call answer
//                | call remote-answer | call hangup
// FIELD is one of home, mobile, business, home2, car, assistant, business2, radio, fax.
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/contacts.h"
#include "platform/device/phone.h"
#include "platform/text/utf.h"

namespace {

using plat::device::ContactStore;
using plat::device::DeviceContact;

// A name's index here is its index in DeviceContact::numbers. ParseContact and the list command
// both rely on that, so the two orders must change together.
constexpr const char* kFields[plat::device::kContactNumberCount] = {
    "home", "mobile", "business", "home2", "car", "assistant", "business2", "radio", "fax"};

// Exit status 2 means the command line was wrong; 1 means the contact store or the modem did not
// carry out the command.
int Usage() {
    std::fputs(
        "usage: phonebook_tool add FIRST LAST [FIELD=NUMBER]... | change ID FIRST LAST [FIELD=NUMBER]...\n"
        "       | remove ID | list | call incoming|dial NUMBER [NAME] | call answer|remote-answer|hangup\n",
        stderr);
    return 2;
}

// Accepts a whole decimal number from 1 to INT32_MAX. strtol stops at the first character it
// cannot use, so "12x" leaves end at the 'x' and is refused, while an empty text gives 0 and fails
// the value check. id is written only on success.
bool ParseId(const char* text, int32_t& id) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value <= 0 || value > INT32_MAX) return false;
    id = static_cast<int32_t>(value);
    return true;
}

// Names and FIELD=NUMBER arguments from args[first] on.
bool ParseContact(const std::vector<std::string_view>& args, size_t first, DeviceContact& contact) {
    if (args.size() < first + 2) return false;
    contact.firstName = plat::Utf8ToUtf16(args[first]);
    contact.lastName = plat::Utf8ToUtf16(args[first + 1]);
    for (size_t i = first + 2; i < args.size(); ++i) {
        // The first '=' divides the argument, so later ones belong to the number. "home=" sets an
        // empty number, and of a field given twice the last one stays.
        const size_t eq = args[i].find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view field = args[i].substr(0, eq);
        bool known = false;
        for (size_t f = 0; f < plat::device::kContactNumberCount; ++f) {
            if (field == kFields[f]) {
                contact.numbers[f] = plat::Utf8ToUtf16(args[i].substr(eq + 1));
                known = true;
            }
        }
        // contact may be half filled by now; both callers give it up and print the usage.
        if (!known) return false;
    }
    return true;
}

// args must not be empty, which main sees to. The store is opened before the command is looked at,
// so even a mistyped command ends with status 1 when the database cannot be opened.
int Contacts(const std::vector<std::string_view>& args) {
    auto store = ContactStore::Open();
    if (!store) {
        std::fputs("the contact database cannot be opened\n", stderr);
        return 1;
    }
    const std::string_view command = args[0];
    DeviceContact contact;
    if (command == "add") {
        if (!ParseContact(args, 1, contact)) return Usage();
        const int32_t id = store->Add(contact);
        if (id < 0) return 1;
        std::printf("%d\n", id);
        return 0;
    }
    if (command == "change") {
        // The size test comes first because it guards args[1]. The stored contact is not read
        // beforehand: Update receives only the names and numbers of the command line, and a number
        // left out is not filled in from the store.
        if (args.size() < 2 || !ParseId(std::string(args[1]).c_str(), contact.oid) || !ParseContact(args, 2, contact))
            return Usage();
        return store->Update(contact) ? 0 : 1;
    }
    if (command == "remove") {
        int32_t id = 0;
        // Extra words are refused here, unlike with list, which ignores them.
        if (args.size() != 2 || !ParseId(std::string(args[1]).c_str(), id)) return Usage();
        return store->Remove(id) ? 0 : 1;
    }
    if (command == "list") {
        for (int32_t id : store->ItemIds()) {
            // An id whose contact cannot be read is left out of the listing and does not change
            // the exit status.
            if (!store->Read(id, contact)) continue;
            std::printf("%d\t%s\t%s", id, plat::Utf16ToUtf8(contact.firstName).c_str(),
                        plat::Utf16ToUtf8(contact.lastName).c_str());
            for (size_t f = 0; f < plat::device::kContactNumberCount; ++f) {
                if (!contact.numbers[f].empty())
                    std::printf("\t%s=%s", kFields[f], plat::Utf16ToUtf8(contact.numbers[f]).c_str());
            }
            std::printf("\n");
        }
        return 0;
    }
    return Usage();
}

// args[0] is the word "call" itself, so the action is args[1], the number args[2] and the name
// args[3]. A missing name is passed on as an empty string.
int Call(const std::vector<std::string_view>& args) {
    if (args.size() < 2) return Usage();
    const std::string_view what = args[1];
    const WString number = args.size() > 2 ? plat::Utf8ToUtf16(args[2]) : WString();
    const WString name = args.size() > 3 ? plat::Utf8ToUtf16(args[3]) : WString();
    bool ok;
    // The number is part of the condition, so a bare "call dial" matches none of the branches and
    // ends in the usage text.
    if (what == "incoming" && args.size() > 2) {
        ok = plat::device::ModemIncomingCall(number, name);
    } else if (what == "dial" && args.size() > 2) {
        ok = plat::device::ModemDial(number, name);
    } else if (what == "answer") {
        ok = plat::device::ModemAnswer();
    } else if (what == "remote-answer") {
        ok = plat::device::ModemRemoteAnswer();
    } else if (what == "hangup") {
        ok = plat::device::ModemHangUp();
    } else {
        return Usage();
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // These are views into argv, which lives as long as the process; the program name is left out.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    if (args[0] == "call") return Call(args);
    return Contacts(args);
}
