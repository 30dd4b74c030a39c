/*
 * Turns one server message into owned object trees: its first two bytes choose the branch in
 * ReadServerMessage, and the rest goes through a single Reader that only moves forward. The Read
 * functions call one another as the objects nest (parameters hold controls, controls hold
 * parameters and commands, commands hold actions), so the order of the calls is the order on the
 * wire. Failure is kept in the shared Reader, not in return values: a null can also mean an
 * unknown kind, and callers ask Failed() to tell the two apart. Until an object is complete a
 * unique_ptr holds it, so an early return frees it.
 */
#include "engine/addon_reader.h"

#include <memory>
#include <string_view>

#include "addon_model/object_depth.h"
#include "platform/text/utf.h"

namespace addon_wire {

namespace {

// A bounded reader: a read past the end (or too deep a tree) fails it for good, and every later
// read then gives zeros.
class Reader {
public:
    // The payload is not copied, and Bytes returns views into it, so it must outlive the reader
    // and those views.
    Reader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}

    bool Failed() const { return failed_; }
    void Fail() {
        failed_ = true;
        // Moving to the end leaves nothing to read, while the flag makes even a read of zero bytes
        // fail from here on.
        offset_ = length_;
    }
    uint8_t U8() { return Need(1) ? data_[offset_++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        // The low byte comes first: 34 12 gives 0x1234.
        const uint16_t v = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return v;
    }
    uint32_t U32() {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated. The bytes 78 56 34 12 give 0x12345678.
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    bool Bool() { return U8() != 0; }
    std::string_view Bytes(uint32_t n) {
        if (!Need(n)) return {};
        std::string_view v(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return v;
    }
    // The count in front is in UTF-8 bytes, not characters, and is read before the bytes it
    // covers. A count of 0 gives an empty text without failing, even at the very end of the
    // payload.
    WString Text() { return plat::Utf8ToUtf16(Bytes(U16())); }
    WString ShortText() { return plat::Utf8ToUtf16(Bytes(U8())); }
    AddonBytes Bytes16() {
        const std::string_view v = Bytes(U16());
        return AddonBytes(v.begin(), v.end());
    }

private:
    bool Need(uint32_t n) {
        // offset_ never passes length_, so the subtraction cannot wrap; writing offset_ + n <=
        // length_ instead could overflow for a large n. With 10 bytes in all and 8 read, n = 2
        // passes and n = 3 fails.
        if (!failed_ && n <= length_ - offset_) return true;
        Fail();
        return false;
    }
    const uint8_t* data_;
    uint32_t length_;
    uint32_t offset_ = 0;
    bool failed_ = false;
};

// Declared ahead because the two recurse into each other: a parameter can hold a control, and a
// control holds parameters, some of them inside its disposition.
MediaChannelParameter* ReadParameter(Reader& r);
MediaChannelControl* ReadControl(Reader& r);

// A tree nested too deep ends the reading: the size of what is left cannot be known.
bool TooDeep(Reader& r, const addon::ObjectDepthGuard& depth) {
    if (!depth.Exceeded()) return false;
    // Failing the reader, rather than just returning null, also stops the count loops in the outer
    // levels, which test Failed() before each entry.
    r.Fail();
    return true;
}
void ReadCommandList(Reader& r, MediaChannelCommandList& commands);

// One check at the end is enough because a failure is never cleared. On failure the object stays
// with the caller's unique_ptr, which frees it together with whatever was read into it.
template <typename T>
T* Done(Reader& r, std::unique_ptr<T>& object) {
    return r.Failed() ? nullptr : object.release();
}

void ReadDisposition(Reader& r, ControlDisposition& d) {
    d.target = r.U16();
    d.container.kind = r.U16();
    switch (d.container.kind) {
    case kContainerChannel0:
    case kContainerChannel1:
    case kContainerAddon: {
        auto* channel = new ChannelContainerInfo;
        // The record is attached before its fields are read, so after a failed read it can still
        // be reached from d and is not left without an owner.
        d.container.record = channel;
        channel->channelId = r.U16();
        break;
    }
    case kContainerChat: {
        auto* chat = new ChatContainerInfo;
        d.container.record = chat;
        // This leads back into ReadParameter, whose depth guard also bounds dispositions nested
        // inside one another; there is no guard in this function itself.
        chat->parameter = ReadParameter(r);
        chat->number = r.U16();
        chat->flag = r.Bool();
        break;
    }
    // Other kinds take no bytes and get no record; reading goes on with the layout.
    default: break;
    }
    d.layout.kind = r.U8();
    if (d.layout.kind == kLayoutAbsolute) {
        auto* layout = new AbsoluteLayoutStructure;
        d.layout.record = layout;
        // The cast restores the sign that U16 drops: FE FF is read as 65534 and becomes -2.
        layout->x = static_cast<int16_t>(r.U16());
        layout->y = static_cast<int16_t>(r.U16());
        layout->width = static_cast<int16_t>(r.U16());
        layout->height = static_cast<int16_t>(r.U16());
        // One bit for each of the four measures, in the order they were read: flags = 5 marks x
        // and width as percentages and leaves y and height unmarked.
        const uint8_t flags = r.U8();
        layout->xPercent = flags & 1;
        layout->yPercent = flags & 2;
        layout->widthPercent = flags & 4;
        layout->heightPercent = flags & 8;
    } else if (d.layout.kind == kLayoutMenu) {
        auto* layout = new MenuLayoutStructure;
        d.layout.record = layout;
        layout->parameter = ReadParameter(r);
    }
    d.hidden = r.Bool();
}

void ReadParameterList(Reader& r, MediaChannelParameterList& list) {
    const uint8_t count = r.U8();
    for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
        // A null from an unknown kind is skipped without ending the loop, so the list can be
        // shorter than the count on the wire.
        if (MediaChannelParameter* p = ReadParameter(r)) list.push_back(p);
    }
}

void ReadActionList(Reader& r, MediaChannelActionList& list) {
    const uint8_t count = r.U8();
    for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
        auto action = std::make_unique<MediaChannelAction>();
        action->type = r.U16();
        ReadParameterList(r, action->parameters);
        // An action cut short is not added; its unique_ptr frees it at the end of this round.
        // Actions added earlier stay in the list and go with its owner.
        if (!r.Failed()) list.push_back(action.release());
    }
}

MediaChannelCommand* ReadCommand(Reader& r) {
    addon::ObjectDepthGuard depth;
    // The guard is a local, so it stays in force while the actions and their parameters below are
    // read. Commands have no unknown kinds: null from here means that the reader has failed.
    if (TooDeep(r, depth)) return nullptr;
    auto command = std::make_unique<MediaChannelCommand>();
    command->id = r.U16();
    command->kind = r.U8();
    command->name = r.Text();
    ReadActionList(r, command->actions);
    return Done(r, command);
}

void ReadCommandList(Reader& r, MediaChannelCommandList& commands) {
    const uint8_t count = r.U8();
    for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
        if (MediaChannelCommand* c = ReadCommand(r)) commands.push_back(c);
    }
}

// The constructors do not take the wire's type and name, so both are set here, and each kind's own
// fields are filled in afterwards.
template <typename Object>
std::unique_ptr<Object> Make(uint32_t type, WString name) {
    auto object = std::make_unique<Object>();
    object->type = type;
    object->name = std::move(name);
    return object;
}

// The kinds whose value is one text, and those whose value is counted bytes.
template <typename Object>
std::unique_ptr<Object> WithText(Reader& r, uint32_t type, WString name) {
    auto p = Make<Object>(type, std::move(name));
    p->text = r.Text();
    return p;
}

template <typename Object>
std::unique_ptr<Object> WithBytes(Reader& r, uint32_t type, WString name) {
    auto p = Make<Object>(type, std::move(name));
    p->data = r.Bytes16();
    return p;
}

MediaChannelParameter* ReadParameter(Reader& r) {
    addon::ObjectDepthGuard depth;
    if (TooDeep(r, depth)) return nullptr;
    const uint32_t type = r.U16();
    WString name = r.Text();
    // Stops before the switch, since a failed read gives zeros and a zero type must not be taken
    // for one that was sent.
    if (r.Failed()) return nullptr;
    std::unique_ptr<MediaChannelParameter> result;
    switch (type) {
    case kParameterInt: {
        auto p = Make<MediaChannelParameterInt>(type, std::move(name));
        p->value = static_cast<int32_t>(r.U32());
        result = std::move(p);
        break;
    }
    case kParameterText: result = WithText<MediaChannelParameterText>(r, type, std::move(name)); break;
    case kParameterReference: result = WithText<MediaChannelParameterReference>(r, type, std::move(name)); break;
    case kParameterAudioLocalReference:
        result = WithText<MediaChannelParameterAudioLocalReference>(r, type, std::move(name));
        break;
    case kParameterIcon: {
        auto p = Make<MediaChannelParameterIcon>(type, std::move(name));
        // The byte must still be consumed, or both numbers below would be read one place too
        // early.
        r.U8();  // not used
        p->firstNumber = r.U8();
        p->secondNumber = r.U8();
        // May be null with the reader still good, when the nested kind is unknown; the icon is
        // then kept without it.
        p->nested = ReadParameter(r);  // the image bytes are not on the wire
        result = std::move(p);
        break;
    }
    case kParameterDisposition: {
        auto p = Make<MediaChannelParameterDisposition>(type, std::move(name));
        ReadDisposition(r, p->disposition);
        result = std::move(p);
        break;
    }
    case kParameterAudioEmbeddedFile:
        result = WithBytes<MediaChannelParameterAudioEmbeddedFile>(r, type, std::move(name));
        break;
    case kParameterBinary: result = WithBytes<MediaChannelParameterBinary>(r, type, std::move(name)); break;
    case kParameterAudioPredefinedFile: {
        auto p = Make<MediaChannelParameterAudioPredefinedFile>(type, std::move(name));
        p->number = r.U8();
        result = std::move(p);
        break;
    }
    case kParameterControl: {
        auto p = Make<MediaChannelParameterControl>(type, std::move(name));
        // Likewise null for an unknown control type, so users of the parameter must check it.
        p->control = ReadControl(r);
        result = std::move(p);
        break;
    }
    case kParameterUserInfo: result = Make<MediaChannelParameterUserInfo>(type, std::move(name)); break;
    case kParameterAction: {
        auto p = Make<MediaChannelParameterAction>(type, std::move(name));
        ReadActionList(r, p->actions);
        result = std::move(p);
        break;
    }
    case kParameterArgument: {
        auto p = Make<MediaChannelParameterArgument>(type, std::move(name));
        p->nested = ReadParameter(r);
        result = std::move(p);
        break;
    }
    // The reader is not failed: the type and name are consumed, and the caller's next read starts
    // right after them.
    default: return nullptr;  // an unknown kind: nothing more of it is read
    }
    return Done(r, result);
}

// N comes from the array's own size, so the length of the record's array decides how many
// parameters are read. An unknown kind leaves a null in its slot, which keeps the later ones at
// their places; after a failure the remaining slots become null too.
template <size_t N>
void ReadParameters(Reader& r, MediaChannelParameter* (&parameters)[N]) {
    for (auto*& p : parameters) p = ReadParameter(r);
}

// The kinds made of their parameters and a command list.
template <typename Control>
std::unique_ptr<Control> ParametersAndCommands(Reader& r) {
    auto c = std::make_unique<Control>();
    ReadParameters(r, c->parameters);
    ReadCommandList(r, c->commands);
    return c;
}

// The items of the list kinds carry no type, name or disposition of their own.
template <typename Item, typename Fill>
void ReadItems(Reader& r, std::vector<Item*>& items, Fill fill) {
    const uint8_t count = r.U8();
    for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
        auto item = std::make_unique<Item>();
        // The caller's fill reads what comes before the commands, which lets kinds with another
        // parameter order share this loop.
        fill(*item);
        ReadCommandList(r, item->commands);
        if (!r.Failed()) items.push_back(item.release());
    }
}

// The list kinds whose items are their parameters in order and a command list; then a flag.
template <typename Control>
std::unique_ptr<Control> ListOfItems(Reader& r) {
    auto c = std::make_unique<Control>();
    ReadItems(r, c->items, [&](auto& item) { ReadParameters(r, item.parameters); });
    // The flag follows the last item on the wire, so it can only be read once the whole list has
    // been.
    c->flag = r.Bool();
    return c;
}

MediaChannelControl* ReadControl(Reader& r) {
    addon::ObjectDepthGuard depth;
    if (TooDeep(r, depth)) return nullptr;
    const uint32_t type = r.U16();
    WString name = r.Text();
    ControlDisposition disposition;
    // Type, name and disposition come first for all types, so they are consumed even when the type
    // turns out to be unknown.
    ReadDisposition(r, disposition);
    if (r.Failed()) return nullptr;
    std::unique_ptr<MediaChannelControl> result;
    switch (type) {
    case kControlText:
    case kControlText1: {
        auto c = std::make_unique<MediaChannelControlText>();
        c->parameters[0] = ReadParameter(r);
        ReadCommandList(r, c->commands);
        result = std::move(c);
        break;
    }
    case kControlList: result = ListOfItems<MediaChannelControlList>(r); break;
    case kControlIconList: {
        auto c = std::make_unique<MediaChannelControlIconList>();
        ReadItems(r, c->items, [&](MediaChannelIconListItem& item) {
            // The wire sends the second slot first: the order is 1, 0, 2, which is why
            // ReadParameters cannot be used here.
            item.parameters[1] = ReadParameter(r);
            item.parameters[0] = ReadParameter(r);
            item.parameters[2] = ReadParameter(r);
        });
        c->flag = r.Bool();
        result = std::move(c);
        break;
    }
    case kControlImage: {
        auto c = std::make_unique<MediaChannelControlImage>();
        c->parameter = ReadParameter(r);
        ReadCommandList(r, c->commands);
        result = std::move(c);
        break;
    }
    case kControlFileOpenDlg: {
        auto c = std::make_unique<MediaChannelControlFileOpenDlg>();
        ReadParameters(r, c->parameters);
        for (auto*& button : c->buttons) {
            // Stored in the control before it is filled, so a button cut short goes with the
            // control. Both the label and the command list are read per button, ahead of the
            // dialog's own commands.
            button = new ButtonStructure;
            button->label = r.Text();
            ReadCommandList(r, button->commands);
        }
        ReadCommandList(r, c->commands);
        result = std::move(c);
        break;
    }
    case kControlProgressBar: result = ParametersAndCommands<MediaChannelControlProgressBar>(r); break;
    case kControlDialog: result = ParametersAndCommands<MediaChannelControlDialog>(r); break;
    case kControlMenu: {
        auto c = std::make_unique<MediaChannelControlMenu>();
        c->number = r.U16();
        ReadCommandList(r, c->commands);
        result = std::move(c);
        break;
    }
    case kControlBrowser: {
        auto c = std::make_unique<MediaChannelControlBrowser>();
        c->parameters[0] = ReadParameter(r);
        // The flag lies between the two parameters on the wire; reading both parameters together
        // would shift everything after it.
        c->flag = r.Bool();
        c->parameters[1] = ReadParameter(r);
        ReadCommandList(r, c->commands);
        result = std::move(c);
        break;
    }
    case kControlIconListEx: result = ListOfItems<MediaChannelControlIconListEx>(r); break;
    default: return nullptr;  // 11 and above: nothing more is read
    }
    // Set once here for all kinds, since the branches above create their controls without a type
    // or name.
    result->type = type;
    result->name = std::move(name);
    // The control keeps an assigned copy: a menu layout keeps its kind without its record.
    result->disposition = disposition;
    return Done(r, result);
}

void ReadControlList(Reader& r, MediaChannelControlVector& controls) {
    const uint8_t count = r.U8();
    for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
        if (MediaChannelControl* c = ReadControl(r)) controls.push_back(c);
    }
}

}  // namespace

bool ReadServerMessage(const uint8_t* payload, uint32_t length, IAddonMessageSink& sink) {
    // Also keeps length - 2 below from wrapping round to a huge size.
    if (length < 2) return false;
    const std::string_view code(reinterpret_cast<const char*>(payload), 2);
    Reader r(payload + 2, length - 2);
    // Each branch calls the sink only after its fields have been read and the reader checked, so
    // no half-read record is handed on. Bytes left over after the last field are ignored.
    if (code == "SF") {
        const uint16_t channel = r.U16();
        const uint8_t result = r.U8();
        // The text is on the wire only when the result is 1; for other results nothing is read and
        // the sink gets an empty text.
        const WString text = result == 1 ? r.ShortText() : WString();
        if (r.Failed()) return false;
        sink.OnSubscribeResult(channel, result, text);
    } else if (code == "MD") {
        auto message = std::make_unique<MediaChannelMessageInfo>();
        message->channelId = r.U16();
        message->messageId = r.U16();
        ReadControlList(r, message->controls);
        ReadCommandList(r, message->commands);
        MediaChannelMessageInfo* done = Done(r, message);
        if (!done) return false;
        sink.OnMessage(done);
    } else if (code == "NC") {
        const uint16_t count = r.U16();
        // Channels are handed on one by one, so if the third of five is cut short, the first two
        // have already reached the sink when false is returned.
        for (uint16_t i = 0; i < count; ++i) {
            auto channel = std::make_unique<MediaChannelInfo>();
            channel->channelId = r.U16();
            channel->flags = r.U8();
            channel->revision = r.U16();
            channel->name = r.ShortText();
            channel->description = r.Text();
            // Owned only for this round: an icon is copied into the channel below and the
            // parameter is then freed. With an unknown or different kind the channel keeps its
            // default icon.
            std::unique_ptr<MediaChannelParameter> parameter(ReadParameter(r));
            if (r.Failed()) return false;
            if (parameter && parameter->type == kParameterIcon)
                channel->icon = *static_cast<MediaChannelParameterIcon*>(parameter.get());
            sink.OnChannelAdded(channel.release());
        }
    } else if (code == "CD") {
        auto data = std::make_unique<MediaChannelDataInfo>();
        data->channelId = r.U16();
        data->revision = r.U16();
        // The order here is commands, parameters, controls, while "MD" sends its controls before
        // its commands.
        ReadCommandList(r, data->commands);
        ReadParameterList(r, data->parameters);
        ReadControlList(r, data->controls);
        MediaChannelDataInfo* done = Done(r, data);
        if (!done) return false;
        sink.OnChannelData(done);
    } else if (code == "NN") {
        const uint16_t channel = r.U16();
        if (r.Failed()) return false;
        sink.OnNoMessage(channel);
    } else if (code == "CR") {
        const uint8_t period = r.U8();
        if (r.Failed()) return false;
        sink.OnTrackingStart(period);
    } else if (code == "CT") {
        // Carries no fields, so there is nothing to check before the call.
        sink.OnTrackingStop();
    } else if (code == "CC") {
        auto execution = std::make_unique<MediaChannelClientCommandExecution>();
        execution->channelId = r.U16();
        // Null only after a failure, which Done catches, so an execution that reaches the sink has
        // its command.
        execution->command = ReadCommand(r);
        MediaChannelClientCommandExecution* done = Done(r, execution);
        if (!done) return false;
        sink.OnCommand(done);
    } else {
        return false;
    }
    return true;
}

}  // namespace addon_wire
