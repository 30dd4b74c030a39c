// Golden bytes of the client's add-on messages and of objects in the form the server reads, written
// by hand from the byte layouts.
#include "engine/addon_encoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/tests/test_bytes.h"

using testbytes::FromHex;
using testbytes::ToHex;

namespace {

// Returns the same pointer with its concrete type, not the base type, so a caller can go on to
// fill the fields of that kind or put the new object straight into a list.
template <typename T>
T* Named(T* object, const char16_t* name) {
    object->name = name;
    return object;
}

MediaChannelParameter* Text(const char16_t* name, const char16_t* text) {
    auto* p = Named(new MediaChannelParameterText, name);
    p->text = text;
    return p;
}

MediaChannelParameter* Int(const char16_t* name, int32_t value) {
    auto* p = Named(new MediaChannelParameterInt, name);
    p->value = value;
    return p;
}

MediaChannelParameter* Binary(const char16_t* name, AddonBytes data) {
    auto* p = Named(new MediaChannelParameterBinary, name);
    p->data = std::move(data);
    return p;
}

// Only the image goes out. The number 7 and the nested int are set so that an encoder that wrote
// them would add bytes the golden string does not have.
MediaChannelParameter* Icon(const char16_t* name, AddonBytes image) {
    auto* p = Named(new MediaChannelParameterIcon, name);
    p->image = std::move(image);
    p->firstNumber = 7;        // not sent
    p->nested = Int(u"n", 1);  // not sent
    return p;
}

// The argument holds the nested object from here on: the tests delete only the outermost one.
MediaChannelParameter* Argument(const char16_t* name, MediaChannelParameter* nested) {
    auto* p = Named(new MediaChannelParameterArgument, name);
    p->nested = nested;
    return p;
}

// Serves both container kinds that carry a ChannelContainerInfo. Channel 0x0304 shows the byte
// order, going as 04 03, and the kind before it and the hidden flag after it take four bytes each.
MediaChannelParameter* AbsoluteDisposition(uint32_t containerKind, bool hidden, AbsoluteLayoutStructure layout) {
    auto* p = Named(new MediaChannelParameterDisposition, u"d");
    p->disposition.target = 2;  // not sent
    p->disposition.container.kind = containerKind;
    auto* channel = new ChannelContainerInfo;
    channel->channelId = 0x0304;
    p->disposition.container.record = channel;
    p->disposition.hidden = hidden;
    p->disposition.layout.kind = kLayoutAbsolute;
    // The layout is copied to the heap because the disposition keeps a pointer to it, while the
    // argument ends with this call.
    p->disposition.layout.record = new AbsoluteLayoutStructure(layout);
    return p;
}

// After the name come the container kind 02 00 00 00, the whole nested int, one byte for the flag,
// 02 01 for the number, four zero bytes for hidden and the layout kind 04 00 00 00, with nothing
// for the menu record.
MediaChannelParameter* ChatDisposition() {
    auto* p = Named(new MediaChannelParameterDisposition, u"c");
    p->disposition.container.kind = kContainerChat;
    auto* chat = new ChatContainerInfo;
    chat->parameter = Int(u"p", 5);
    chat->flag = true;
    chat->number = 0x0102;
    p->disposition.container.record = chat;
    p->disposition.layout.kind = kLayoutMenu;
    p->disposition.layout.record = new MenuLayoutStructure;  // not sent
    return p;
}

// A client notification carrying exactly the given objects as they are.
std::string Objects(std::vector<MediaChannelParameter*> objects) {
    // The body is complete before the objects go, and they are deleted also when the encoder
    // refuses them and returns an empty body. Channel 0 and number 0 make the fixed start 43 4E 00
    // 00 00, followed by the one-byte object count.
    const std::string body = addon_wire::ClientNotification(0, 0, objects);
    for (auto* object : objects) delete object;
    return body;
}

// The body is built only when its row runs, inside that row's trace. An empty hex string means
// that the encoder must refuse the input.
struct Golden {
    const char* name;
    std::function<std::string()> build;
    const char* hex;
};

TEST(AddonEncoderTest, MessagesAndObjectsGoldenBytes) {
    AbsoluteLayoutStructure plain;
    // Four different values let each field be recognised in the bytes: height 4, two percent
    // bytes, width 3, height 4, x 1, y 2, y 2, width 3 and a closing flag byte.
    plain.x = 1;
    plain.y = 2;
    plain.width = 3;
    plain.height = 4;
    AbsoluteLayoutStructure percent = plain;
    // The x flag turns the first of the two percent bytes to 01, and x and height together make
    // the closing byte 09.
    percent.xPercent = true;
    percent.heightPercent = true;
    // 240 goes as F0 00 and 320 as 40 01; 0x10007 loses its upper half and goes as 07 00. The
    // 0x105 passed between the pairs goes as the single byte 05.
    const int32_t firstPair[2] = {240, 320};
    const int32_t secondPair[2] = {0x1234, 0x10007};  // each size goes as its low 16 bits

    const Golden cases[] = {
        {"US",
         [] {
             const addon_wire::ChannelVersion channels[] = {{0x0102, 3}, {7, 0xFFFF}};
             return addon_wire::ChannelList(channels);
         },
         "55 53 02 00 02 01 03 00 07 00 FF FF"},
        {"GC", [] { return addon_wire::Subscribe(1, 0x0203, u"id", u"pw"); }, "47 43 01 03 02 02 69 64 02 70 77"},
        {"GM", [] { return addon_wire::MessageRequest(5, 2); }, "47 4D 05 00 02"},
        {"MR", [] { return addon_wire::MessageReceipt(5, 0x1234); }, "4D 52 05 00 34 12 00 00"},
        {"CC", [] { return addon_wire::PositionState(3); }, "43 43 03"},
        {"UD", [&] { return addon_wire::ViewSize("EN", firstPair, 0x105, secondPair); },
         "55 44 45 4E F0 00 40 01 05 34 12 07 00"},
        {"CF", [] { return addon_wire::Position(1.5, -0.25); },
         "43 46 0A 31 2E 35 30 30 30 30 30 30 30 0B 2D 30 2E 32 35 30 30 30 30 30 30"},
        {"SC wraps a text in an argument",
         [] {
             // The wrapper is 0C 00 00 00, kind 12 with a name of length 0, and the text object
             // follows it unchanged.
             std::vector<MediaChannelParameter*> objects = {Text(u"n", u"x")};
             const std::string body = addon_wire::SendObjects(9, objects);
             delete objects[0];
             return body;
         },
         "53 43 09 00 01 0C 00 00 00 01 00 01 00 6E 01 00 78"},
        {"SC sends an argument as it is",
         [] {
             // This object is already of kind 12, so no second wrapper appears. The value -2 goes
             // as FE FF FF FF.
             std::vector<MediaChannelParameter*> objects = {Argument(u"a", Int(u"i", -2))};
             const std::string body = addon_wire::SendObjects(9, objects);
             delete objects[0];
             return body;
         },
         "53 43 09 00 01 0C 00 01 00 61 00 00 01 00 69 FE FF FF FF"},
        {"CN binary without a count",
         [] {
             // The data follows the name directly, so only the end of the message tells where it
             // stops.
             std::vector<MediaChannelParameter*> objects = {Binary(u"b", {1, 2, 3})};
             const std::string body = addon_wire::ClientNotification(0x0102, 7, objects);
             delete objects[0];
             return body;
         },
         "43 4E 02 01 07 01 0B 00 01 00 62 01 02 03"},
        {"icon: a 0 byte and a 24-bit count",
         [] {
             return Objects({Icon(u"ic", {0xAA, 0xBB})});
         },
         "43 4E 00 00 00 01 02 00 02 00 69 63 00 02 00 00 AA BB"},
        {"action: type and name only",
         [] {
             auto* action = Named(new MediaChannelParameterAction, u"act");
             action->actions.push_back(new MediaChannelAction);
             return Objects({action});
         },
         "43 4E 00 00 00 01 0A 00 03 00 61 63 74"},
        {"kinds 5 to 9: type and name only",
         [] {
             return Objects({Named(new MediaChannelParameterAudioEmbeddedFile, u"e"),
                             Named(new MediaChannelParameterAudioPredefinedFile, u"p"),
                             Named(new MediaChannelParameterAudioLocalReference, u"l"),
                             Named(new MediaChannelParameterControl, u"c"),
                             Named(new MediaChannelParameterUserInfo, u"u")});
         },
         "43 4E 00 00 00 05 05 00 01 00 65 06 00 01 00 70 07 00 01 00 6C 08 00 01 00 63 09 00 01 00 75"},
        {"reference and the ANSI name",
         [] {
             // The same letter is coded in two ways: the name takes the single byte E9, the text
             // the UTF-8 bytes C3 A9 with a byte count of 2.
             auto* reference = Named(new MediaChannelParameterReference, u"\u00E9");
             reference->text = u"\u00E9";
             return Objects({reference});
         },
         "43 4E 00 00 00 01 03 00 01 00 E9 02 00 C3 A9"},
        {"absolute layout in groups", [&] { return Objects({AbsoluteDisposition(kContainerChannel1, true, plain)}); },
         "43 4E 00 00 00 01 04 00 01 00 64 01 00 00 00 04 03 01 00 00 00 00 00 00 00"
         " 04 00 00 00 03 00 04 00 01 00 02 00 02 00 03 00 00"},
        {"percent flags", [&] { return Objects({AbsoluteDisposition(kContainerAddon, false, percent)}); },
         "43 4E 00 00 00 01 04 00 01 00 64 03 00 00 00 04 03 00 00 00 00 00 00 00 00"
         " 04 00 01 00 03 00 04 00 01 00 02 00 02 00 03 00 09"},
        {"chat container", [] { return Objects({ChatDisposition()}); },
         "43 4E 00 00 00 01 04 00 01 00 63 02 00 00 00 00 00 01 00 70 05 00 00 00 01 02 01 00 00 00 00 04 00 00 00"},
        // Refused whole rather than sent with a cut count.
        {"GC text over 255 bytes", [] { return addon_wire::Subscribe(1, 1, std::u16string(256, u'a'), u""); }, ""},
        {"256 objects",
         [] {
             // The object count is one byte, so 255 is the most it can hold. Each int is valid by
             // itself, which leaves the number of objects as the only reason to refuse.
             std::vector<MediaChannelParameter*> many;
             for (int i = 0; i < 256; ++i) many.push_back(Int(u"", i));
             return Objects(many);
         },
         ""},
        {"an argument nested too deep",
         [] {
             MediaChannelParameter* p = Int(u"", 0);
             for (int i = 0; i < 40; ++i) p = Argument(u"", p);
             return Objects({p});
         },
         ""},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the golden string and printing it again makes its spacing irrelevant, and a
        // mismatch shows as hex on both sides.
        EXPECT_EQ(ToHex(c.build()), ToHex(FromHex(c.hex)));
    }
}

}  // namespace
