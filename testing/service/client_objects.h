#pragma once
// Reads the objects of a client's add-on message ("SC" or "CN") the way the server does, so that
// tests compare what a client meant to send, object by object, and not only its bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/service/bytes.h"

namespace velmo::service {

// One object in the client form. Which fields mean something depends on the type.
struct ClientObject {
    uint16_t type = 0;
    std::string name;     // as sent (the client's narrow code page)
    uint32_t number = 0;  // Int
    std::string text;     // Text and Reference: UTF-8
    Bytes data;           // Icon: the image; Binary: the bytes
    // Disposition
    uint32_t container = 0;  // 0, 1, 3: a channel; 2: a chat
    uint16_t channel = 0;
    uint8_t chatFlag = 0;
    uint16_t chatNumber = 0;
    uint32_t hidden = 0;
    uint32_t layout = 0;              // 0: absolute, with the fields below
    std::vector<uint16_t> placement;  // height, width, height, x, y, y, width, as sent
    uint8_t xPercent = 0, yPercent = 0, percentFlags = 0;
    // Argument: the object it carries; Disposition of a chat: the chat's object.
    std::vector<ClientObject> nested;
};

struct ClientMessage {
    std::string code;    // "SC" or "CN"
    uint16_t first = 0;  // the channel ("SC") or the notice's value ("CN")
    uint8_t second = 0;  // "CN" only
    std::vector<ClientObject> objects;
};

// Nil when the body is not such a message, is cut short, nests deeper than 32 objects or has bytes
// left over. Binary carries no count: it runs to the end of the body, less the seal's padding (the
// zero bytes, at most three, that make the body a multiple of four).
std::optional<ClientMessage> ReadClientMessage(std::string_view body);

// One line per object, nested ones inside parentheses: for comparing in tests.
std::string Describe(const ClientObject& object);

}  // namespace velmo::service
