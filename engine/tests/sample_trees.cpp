/*
 * Builds by hand the record tree that a sample form stands for and flattens it to text, so a test
 * can compare it with what the engine read from the same sample. ExpectedRecords picks the record
 * from the form's text, has the builders fill it, and hands it to DescribeRecord. The builders
 * call one another in a circle: a parameter may hold a disposition, a control or actions, and
 * these hold parameters again. Nodes are read by position and the child count is not checked, so a
 * form must have the layout its branch expects. Unknown parameter and control types come back as
 * null.
 */
#include "engine/tests/sample_trees.h"

#include "addon_model/tests/tree_builder.h"
#include "platform/text/utf.h"

namespace engine_test {

namespace {

using velmo::service::SampleNode;

// Sample texts are UTF-8, while the records hold UTF-16.
WString Wide(const SampleNode& n) { return plat::Utf8ToUtf16(n.text); }

// Takes two hex digits per byte, so "0AFF" gives 0x0A and 0xFF. The loop needs a full pair: "0AF"
// gives 0x0A alone. A pair that does not start with a hex digit makes std::stoi throw.
AddonBytes HexBytes(const SampleNode& n) {
    AddonBytes bytes;
    for (size_t i = 0; i + 1 < n.text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(n.text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Declared ahead because Disposition and Actions below already need Parameter, and Parameter in
// turn needs them and Control.
MediaChannelParameter* Parameter(const SampleNode& n);
MediaChannelControl* Control(const SampleNode& n);

// Reads through a running index, since the kinds decide how many items follow. With container kind
// 0 and layout kind 0 the items are target, kind, channel id, layout kind, x, y, width, height,
// flags, hidden, so hidden is item 9. Container kind 2 takes three items in place of the one
// channel id and moves the rest up by two.
void Disposition(const SampleNode& n, ControlDisposition& d) {
    const auto& v = n.items;
    size_t i = 0;
    d.target = static_cast<uint32_t>(v[i++].number);
    d.container.kind = static_cast<uint32_t>(v[i++].number);
    // Kinds 0, 1 and 3 share one record type. A kind above 3 consumes no further item and attaches
    // no record, so the layout kind is expected right after it.
    if (d.container.kind == 0 || d.container.kind == 1 || d.container.kind == 3) {
        auto* channel = new ChannelContainerInfo;
        channel->channelId = static_cast<uint16_t>(v[i++].number);
        d.container.record = channel;
    } else if (d.container.kind == 2) {
        auto* chat = new ChatContainerInfo;
        chat->parameter = Parameter(v[i++]);
        chat->number = static_cast<uint16_t>(v[i++].number);
        chat->flag = v[i++].number != 0;
        d.container.record = chat;
    }
    d.layout.kind = static_cast<uint32_t>(v[i++].number);
    if (d.layout.kind == 0) {
        auto* layout = new AbsoluteLayoutStructure;
        layout->x = static_cast<int16_t>(v[i++].number);
        layout->y = static_cast<int16_t>(v[i++].number);
        layout->width = static_cast<int16_t>(v[i++].number);
        layout->height = static_cast<int16_t>(v[i++].number);
        // One number carries the four percent flags, one bit each: 5 is 1 + 4 and sets xPercent
        // and widthPercent, leaving the other two off.
        const int64_t flags = v[i++].number;
        layout->xPercent = flags & 1;
        layout->yPercent = flags & 2;
        layout->widthPercent = flags & 4;
        layout->heightPercent = flags & 8;
        d.layout.record = layout;
    } else if (d.layout.kind == 4) {
        auto* layout = new MenuLayoutStructure;
        layout->parameter = Parameter(v[i++]);
        d.layout.record = layout;
    }
    d.hidden = v[i].number != 0;
}

// Each child is a pair: the action's type, then a node whose children are its parameters. An
// action is added even when it ends up with no parameters.
void Actions(const SampleNode& n, MediaChannelActionList& actions) {
    for (const SampleNode& a : n.items) {
        auto* action = new MediaChannelAction;
        action->type = static_cast<uint16_t>(a.items[0].number);
        for (const SampleNode& p : a.items[1].items) {
            // A parameter of unknown type is left out rather than stored as null, so the later
            // ones move up one place.
            if (MediaChannelParameter* parameter = Parameter(p)) action->parameters.push_back(parameter);
        }
        actions.push_back(action);
    }
}

// The items are id, kind, name and actions, in that order. The object is made with new and passes
// to the caller, which stores it in a list or a record.
MediaChannelCommand* Command(const SampleNode& n) {
    auto* command = new MediaChannelCommand;
    command->id = static_cast<uint16_t>(n.items[0].number);
    command->kind = static_cast<uint8_t>(n.items[1].number);
    command->name = Wide(n.items[2]);
    Actions(n.items[3], command->actions);
    return command;
}

void Commands(const SampleNode& n, MediaChannelCommandList& commands) {
    for (const SampleNode& c : n.items) commands.push_back(Command(c));
}

// Item 1 is the name for every parameter type, so it is set here. Returning T* instead of the base
// pointer lets the caller go on to fill the fields of the concrete type.
template <typename T>
T* Typed(T* object, const SampleNode& n) {
    object->name = Wide(n.items[1]);
    return object;
}

// Item 0 selects the type, item 1 is the name and the type's own values start at item 2. Types
// outside 0 to 11 give null, which the list builders filter out; the single slots, such as nested,
// take the null as it is.
MediaChannelParameter* Parameter(const SampleNode& n) {
    const auto& v = n.items;
    switch (v[0].number) {
    case 0: {
        auto* p = Typed(new MediaChannelParameterInt, n);
        p->value = static_cast<int32_t>(v[2].number);
        return p;
    }
    case 1: {
        auto* p = Typed(new MediaChannelParameterText, n);
        p->text = Wide(v[2]);
        return p;
    }
    case 2: {
        auto* p = Typed(new MediaChannelParameterIcon, n);
        p->firstNumber = static_cast<uint32_t>(v[2].number);
        p->secondNumber = static_cast<uint32_t>(v[3].number);
        p->nested = Parameter(v[4]);  // no image bytes from the server
        return p;
    }
    case 3: {
        auto* p = Typed(new MediaChannelParameterReference, n);
        p->text = Wide(v[2]);
        return p;
    }
    case 4: {
        auto* p = Typed(new MediaChannelParameterDisposition, n);
        // Filled in place, without the assignment that Control goes through, so a menu layout
        // keeps its record here.
        Disposition(v[2], p->disposition);
        return p;
    }
    case 5: {
        auto* p = Typed(new MediaChannelParameterAudioEmbeddedFile, n);
        p->data = HexBytes(v[2]);
        return p;
    }
    case 6: {
        auto* p = Typed(new MediaChannelParameterAudioPredefinedFile, n);
        p->number = static_cast<uint32_t>(v[2].number);
        return p;
    }
    case 7: {
        auto* p = Typed(new MediaChannelParameterAudioLocalReference, n);
        p->text = Wide(v[2]);
        return p;
    }
    case 8: {
        auto* p = Typed(new MediaChannelParameterControl, n);
        p->control = Control(v[2]);
        return p;
    }
    case 9: return Typed(new MediaChannelParameterUserInfo, n);
    case 10: {
        auto* p = Typed(new MediaChannelParameterAction, n);
        Actions(v[2], p->actions);
        return p;
    }
    case 11: {
        auto* p = Typed(new MediaChannelParameterBinary, n);
        p->data = HexBytes(v[2]);
        return p;
    }
    case 12: {
        auto* p = Typed(new MediaChannelParameterArgument, n);
        p->nested = Parameter(v[2]);
        return p;
    }
    default: return nullptr;
    }
}

// The parameters, numbers, flags, buttons and command lists of a control, in order.
struct Fields {
    // These pointers refer to nodes inside the sample form, so a Fields must not outlive the form
    // it was split from.
    std::vector<const SampleNode*> parameters;
    std::vector<int64_t> numbers;
    std::vector<const SampleNode*> buttons;
    std::vector<const SampleNode*> commands;
    // Stays null when there is no "items" node. Items dereferences it, so the list controls need
    // that node.
    const SampleNode* items = nullptr;
};

// Sorts the nodes from index `from` on into groups. Order is kept within a group but not between
// groups: param A, 1, param B gives parameters {A, B} and numbers {1}. Nodes with another text are
// skipped, and a second "items" node replaces the first.
Fields Split(const std::vector<SampleNode>& v, size_t from) {
    Fields f;
    for (size_t i = from; i < v.size(); ++i) {
        if (v[i].kind == SampleNode::Number)
            f.numbers.push_back(v[i].number);
        else if (v[i].text == "param")
            f.parameters.push_back(&v[i]);
        else if (v[i].text == "button")
            f.buttons.push_back(&v[i]);
        else if (v[i].text == "commands")
            f.commands.push_back(&v[i]);
        else if (v[i].text == "items")
            f.items = &v[i];
    }
    return f;
}

// Stops at the shorter of the array and the list: surplus nodes are ignored, and slots without a
// node stay as the control's constructor left them.
template <size_t N>
void Fill(MediaChannelParameter* (&parameters)[N], const std::vector<const SampleNode*>& from) {
    for (size_t i = 0; i < N && i < from.size(); ++i) parameters[i] = Parameter(*from[i]);
}

// `order` maps a parameter's position in the form to its slot in the item, for the lists whose two
// orders differ. Each list item must have a "commands" node, even if that node is empty.
template <typename Item, typename Order>
void Items(const SampleNode* list, std::vector<Item*>& items, Order order) {
    for (const SampleNode& node : list->items) {
        auto* item = new Item;
        const Fields f = Split(node.items, 0);
        for (size_t i = 0; i < f.parameters.size(); ++i) item->parameters[order(i)] = Parameter(*f.parameters[i]);
        Commands(*f.commands[0], item->commands);
        items.push_back(item);
    }
}

// Items 0 to 2 are type, name and disposition; Split groups the rest. Each case makes its object
// and points `commands` at its command list, and the common part is filled after the switch. The
// list controls (2, 3 and 10) leave `commands` null, as their commands sit in the items.
MediaChannelControl* Control(const SampleNode& n) {
    const auto& v = n.items;
    const int64_t type = v[0].number;
    const Fields f = Split(v, 3);
    auto same = [](size_t i) { return i; };
    MediaChannelControl* control = nullptr;
    MediaChannelCommandList* commands = nullptr;
    switch (type) {
    // Both types use the same class and are told apart only by the type number stored after the
    // switch.
    case 0:
    case 1: {
        auto* c = new MediaChannelControlText;
        c->parameters[0] = Parameter(*f.parameters[0]);
        commands = &c->commands;
        control = c;
        break;
    }
    case 2: {
        auto* c = new MediaChannelControlList;
        Items(f.items, c->items, same);
        c->flag = f.numbers[0] != 0;
        control = c;
        break;
    }
    case 3: {
        auto* c = new MediaChannelControlIconList;
        // The form's first parameter goes to slot 1, its second to slot 0 and its third to slot 2.
        // The array is static so that the lambda can read it without a capture.
        static const size_t kWireOrder[] = {1, 0, 2};  // second, first, third
        Items(f.items, c->items, [](size_t i) { return kWireOrder[i]; });
        c->flag = f.numbers[0] != 0;
        control = c;
        break;
    }
    case 4: {
        auto* c = new MediaChannelControlImage;
        c->parameter = Parameter(*f.parameters[0]);
        commands = &c->commands;
        control = c;
        break;
    }
    case 5: {
        auto* c = new MediaChannelControlFileOpenDlg;
        Fill(c->parameters, f.parameters);
        // Both button nodes must be present. Their command lists are nested in them, so Split does
        // not mix those with the control's own.
        for (size_t i = 0; i < 2; ++i) {
            c->buttons[i] = new ButtonStructure;
            c->buttons[i]->label = Wide(f.buttons[i]->items[0]);
            Commands(f.buttons[i]->items[1], c->buttons[i]->commands);
        }
        commands = &c->commands;
        control = c;
        break;
    }
    case 6: {
        auto* c = new MediaChannelControlProgressBar;
        Fill(c->parameters, f.parameters);
        commands = &c->commands;
        control = c;
        break;
    }
    case 7: {
        auto* c = new MediaChannelControlDialog;
        Fill(c->parameters, f.parameters);
        commands = &c->commands;
        control = c;
        break;
    }
    case 8: {
        auto* c = new MediaChannelControlMenu;
        c->number = static_cast<uint32_t>(f.numbers[0]);
        commands = &c->commands;
        control = c;
        break;
    }
    case 9: {
        auto* c = new MediaChannelControlBrowser;
        Fill(c->parameters, f.parameters);
        c->flag = f.numbers[0] != 0;
        commands = &c->commands;
        control = c;
        break;
    }
    case 10: {
        auto* c = new MediaChannelControlIconListEx;
        Items(f.items, c->items, same);
        c->flag = f.numbers[0] != 0;
        control = c;
        break;
    }
    default: return nullptr;  // the client knows no control of kind 11 or above
    }
    if (commands) Commands(*f.commands.back(), *commands);
    control->type = static_cast<uint32_t>(type);
    control->name = Wide(v[1]);
    // Read into a local first so that the control gets its disposition by assignment. Reading
    // straight into the member would leave a menu layout's record attached and change the expected
    // text.
    ControlDisposition read;
    Disposition(v[2], read);
    control->disposition = read;  // as assigned: a menu layout keeps its kind only
    return control;
}

// The ";" ends each part instead of separating them, so an empty list gives "" while a list with
// one empty text gives ";".
std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part + ";";
    return text;
}

template <typename List>
std::string DescribeAll(const List& list) {
    std::vector<std::string> parts;
    for (const auto* object : list) parts.push_back(addon_test::Describe(object));
    return Join(parts);
}

}  // namespace

std::string DescribeRecord(const MediaChannelInfo& c) {
    return "channel " + std::to_string(c.channelId) + " r" + std::to_string(c.revision) + " f" +
           std::to_string(c.flags) + " " + plat::Utf16ToUtf8(c.name) + "|" + plat::Utf16ToUtf8(c.description) + "|" +
           addon_test::Describe(&c.icon);
}

std::string DescribeRecord(const MediaChannelDataInfo& d) {
    return "data " + std::to_string(d.channelId) + " r" + std::to_string(d.revision) + " " + DescribeAll(d.commands) +
           "|" + DescribeAll(d.parameters) + "|" + DescribeAll(d.controls);
}

// Here the controls come before the commands; in the data record's line the commands come first.
std::string DescribeRecord(const MediaChannelMessageInfo& m) {
    return "message " + std::to_string(m.channelId) + " #" + std::to_string(m.messageId) + " " +
           DescribeAll(m.controls) + "|" + DescribeAll(m.commands);
}

std::string DescribeRecord(const MediaChannelClientCommandExecution& x) {
    return "command " + std::to_string(x.channelId) + " " + addon_test::Describe(x.command);
}

// An "NC" form gives one line per entry and the other known forms one line each. A form with any
// other text gives an empty vector.
std::vector<std::string> ExpectedRecords(const SampleNode& form) {
    const auto& v = form.items;
    std::vector<std::string> lines;
    if (form.text == "NC") {
        for (const SampleNode& entry : v) {
            // Made anew for each entry, so an icon from one entry cannot show up in the next.
            MediaChannelInfo c;
            c.channelId = static_cast<uint16_t>(entry.items[0].number);
            c.flags = static_cast<uint8_t>(entry.items[1].number);
            c.revision = static_cast<uint16_t>(entry.items[2].number);
            c.name = Wide(entry.items[3]);
            c.description = Wide(entry.items[4]);
            // The parameter is only a source for the copy and is deleted at the end of the
            // iteration. The type is checked before the cast; anything but an icon leaves c.icon
            // as constructed.
            std::unique_ptr<MediaChannelParameter> p(Parameter(entry.items[5]));
            if (p && p->type == kParameterIcon) c.icon = *static_cast<MediaChannelParameterIcon*>(p.get());
            lines.push_back(DescribeRecord(c));
        }
    } else if (form.text == "CD") {
        MediaChannelDataInfo d;
        d.channelId = static_cast<uint16_t>(v[0].number);
        d.revision = static_cast<uint16_t>(v[1].number);
        Commands(v[2], d.commands);
        for (const SampleNode& p : v[3].items) {
            if (MediaChannelParameter* parameter = Parameter(p)) d.parameters.push_back(parameter);
        }
        for (const SampleNode& c : v[4].items) {
            if (MediaChannelControl* control = Control(c)) d.controls.push_back(control);
        }
        lines.push_back(DescribeRecord(d));
    } else if (form.text == "MD") {
        MediaChannelMessageInfo m;
        m.channelId = static_cast<uint16_t>(v[0].number);
        m.messageId = static_cast<uint16_t>(v[1].number);
        for (const SampleNode& c : v[2].items) {
            if (MediaChannelControl* control = Control(c)) m.controls.push_back(control);
        }
        Commands(v[3], m.commands);
        lines.push_back(DescribeRecord(m));
    } else if (form.text == "CC") {
        MediaChannelClientCommandExecution x;
        x.channelId = static_cast<uint16_t>(v[0].number);
        x.command = Command(v[1]);
        lines.push_back(DescribeRecord(x));
    } else if (form.text == "SF") {
        // The third item is read only when the second is 1. Items 7, 1, "x" give "SubscribeResult
        // 7 1 x", while 7, 0 gives "SubscribeResult 7 0 " with the space kept at the end.
        lines.push_back("SubscribeResult " + std::to_string(v[0].number) + " " + std::to_string(v[1].number) + " " +
                        (v[1].number == 1 ? v[2].text : std::string()));
    }
    return lines;
}

}  // namespace engine_test
