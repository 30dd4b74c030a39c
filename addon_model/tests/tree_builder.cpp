/*
 * Builds add-on object trees with fixed contents and turns such trees into text, so that a copy
 * can be compared with its source as strings. The Make and Fill functions call each other to fill
 * nested slots, and a depth argument that drops on the way through nested parameters ends the
 * recursion. The Describe overloads walk a finished tree, print its field values and, if a set is
 * passed, collect the addresses of the objects they meet. The Make functions return raw pointers
 * that the caller or the enclosing object must free.
 */
#include "addon_model/tests/tree_builder.h"

#include <string>

namespace addon_test {
namespace {

WString Wide(const std::string& text) { return WString(text.begin(), text.end()); }

// Keeps only the low byte of a unit, so the result is for comparing and not for display: U+00E9
// becomes the single byte E9, and U+01E9 would look the same.
std::string Narrow(const WString& text) { return std::string(text.begin(), text.end()); }

MediaChannelParameter* Leaf(const char* text) {
    auto* parameter = new MediaChannelParameterText;
    parameter->name = u"leaf";
    parameter->text = Wide(text);
    return parameter;
}

// Both ways give a text parameter, which has no child, so a branch stops here. At depth 0 the
// caller's text marks the place; above that MakeParameter's fixed text is used.
MediaChannelParameter* Child(int depth, const char* text) {
    return depth > 0 ? MakeParameter(kParameterText, depth - 1) : Leaf(text);
}

// Two commands with consecutive ids, for example 30 and 31, so a copy that swaps or drops one
// changes the text.
void FillCommands(MediaChannelCommandList& commands, uint16_t firstId, int depth) {
    commands.push_back(MakeCommand(firstId, depth));
    commands.push_back(MakeCommand(static_cast<uint16_t>(firstId + 1), depth));
}

// The array is taken by reference so that N can be deduced. Slot i gets kind i modulo 13: slot 0
// an int, slot 1 a text, slot 2 an icon, so neighbouring slots differ in class.
template <size_t N>
void FillParameters(MediaChannelParameter* (&parameters)[N], int depth) {
    for (size_t i = 0; i < N; ++i) parameters[i] = MakeParameter(static_cast<uint32_t>(i % kParameterTypeCount), depth);
}

// Without a set the caller wants the text alone. Null is left out, as two trees that both have an
// empty slot do not share an object.
void Remember(std::set<const void*>* objects, const void* object) {
    if (objects && object) objects->insert(object);
}

// Keeps the order and ends an element with a comma, so two elements give [a,b,] and an empty list
// gives [].
template <typename List, typename Fn>
std::string DescribeList(const List& list, Fn describe) {
    std::string text = "[";
    for (const auto* element : list) text += describe(element) + ",";
    return text + "]";
}

std::string DescribeCommands(const MediaChannelCommandList& commands, std::set<const void*>* objects) {
    return DescribeList(commands, [&](const MediaChannelCommand* c) { return Describe(c, objects); });
}

std::string DescribeParameters(const MediaChannelParameterList& parameters, std::set<const void*>* objects) {
    return DescribeList(parameters, [&](const MediaChannelParameter* p) { return Describe(p, objects); });
}

template <size_t N>
std::string DescribeArray(MediaChannelParameter* const (&parameters)[N], std::set<const void*>* objects) {
    std::string text = "(";
    for (auto* parameter : parameters) text += Describe(parameter, objects) + ";";
    return text + ")";
}

// The dot after a byte keeps values apart: {1, 2} gives "1.2." while {12} gives "12."
std::string DescribeBytes(const AddonBytes& bytes) {
    std::string text;
    for (uint8_t byte : bytes) text += std::to_string(byte) + ".";
    return text;
}

}  // namespace

// Makes a command with one action of two parameters. The values follow from the id: id 5 gives the
// name command5 and action type 105, so commands with different ids can be told apart. scriptId
// and enabled keep their defaults.
MediaChannelCommand* MakeCommand(uint16_t id, int depth) {
    auto* command = new MediaChannelCommand;
    command->id = id;
    command->name = u"command" + Wide(std::to_string(id));
    command->kind = 3;
    auto* action = new MediaChannelAction;
    action->type = static_cast<uint16_t>(100 + id);
    action->parameters.push_back(Child(depth, "action"));
    action->parameters.push_back(MakeParameter(kParameterInt, 0));
    command->actions.push_back(action);
    return command;
}

// Sets the record pointers without freeing earlier ones, so the disposition passed in must not
// hold records yet. The kinds are stored as given, even when no record is built for them.
void FillDisposition(ControlDisposition& disposition, uint32_t containerKind, uint32_t layoutKind, int depth) {
    disposition.target = 2;
    disposition.hidden = true;
    disposition.container.kind = containerKind;
    // Chat is tested first because it has a record class of its own; the other codes up to
    // kContainerAddon share the channel record, and higher ones get none.
    if (containerKind == kContainerChat) {
        auto* chat = new ChatContainerInfo;
        chat->parameter = Child(depth, "peer");
        chat->number = 7;
        chat->flag = true;
        disposition.container.record = chat;
    } else if (containerKind <= kContainerAddon) {
        auto* channel = new ChannelContainerInfo;
        channel->channelId = 4242;
        disposition.container.record = channel;
    }
    disposition.layout.kind = layoutKind;
    if (layoutKind == kLayoutAbsolute) {
        auto* absolute = new AbsoluteLayoutStructure;
        absolute->x = 1;
        absolute->y = -2;
        absolute->width = 300;
        absolute->height = 40;
        absolute->yPercent = true;
        absolute->heightPercent = true;
        disposition.layout.record = absolute;
    } else if (layoutKind == kLayoutMenu) {
        // Assigning a disposition does not carry a menu record over, and the assignment test needs
        // one here that the copy then lacks.
        auto* menu = new MenuLayoutStructure;
        menu->parameter = Child(depth, "menu");
        disposition.layout.record = menu;
    }
}

// Chooses the class from the kind and fills it with fixed values, so the same arguments give trees
// with equal text but separate objects. depth limits what is nested below.
MediaChannelParameter* MakeParameter(uint32_t kind, int depth) {
    MediaChannelParameter* made = nullptr;
    switch (kind) {
    case kParameterInt: {
        auto* p = new MediaChannelParameterInt;
        p->value = -123456;
        made = p;
        break;
    }
    case kParameterText: {
        auto* p = new MediaChannelParameterText;
        p->text = u"text \u00e9";
        made = p;
        break;
    }
    case kParameterIcon: {
        auto* p = new MediaChannelParameterIcon;
        // The zero before the last byte exposes a copy that stops at a zero, and 255 one that
        // mishandles the highest value.
        p->image = {1, 2, 3, 0, 255};
        p->nested = Child(depth, "icon");
        p->firstNumber = 11;
        p->secondNumber = 2;
        made = p;
        break;
    }
    case kParameterReference: {
        auto* p = new MediaChannelParameterReference;
        p->text = u"other";
        made = p;
        break;
    }
    case kParameterDisposition: {
        auto* p = new MediaChannelParameterDisposition;
        // A copy keeps the records of the chat and absolute kinds; a menu layout would lose its
        // record and the text would no longer match the source.
        FillDisposition(p->disposition, kContainerChat, kLayoutAbsolute, depth);
        made = p;
        break;
    }
    case kParameterAudioEmbeddedFile: {
        auto* p = new MediaChannelParameterAudioEmbeddedFile;
        p->data = {9, 8, 7};
        made = p;
        break;
    }
    case kParameterAudioPredefinedFile: {
        auto* p = new MediaChannelParameterAudioPredefinedFile;
        p->number = 5;
        made = p;
        break;
    }
    case kParameterAudioLocalReference: {
        auto* p = new MediaChannelParameterAudioLocalReference;
        p->text = u"ring";
        made = p;
        break;
    }
    case kParameterControl: {
        auto* p = new MediaChannelParameterControl;
        // MakeControl and MakeParameter call each other, so the depth has to drop: depth 2 gives
        // an image built with depth 1, and depth 0 stops with a null control.
        p->control = depth > 0 ? MakeControl(kControlImage, depth - 1) : nullptr;
        made = p;
        break;
    }
    case kParameterUserInfo: {
        auto* p = new MediaChannelParameterUserInfo;
        p->text = u"buddy";
        p->number = 4;
        made = p;
        break;
    }
    case kParameterAction: {
        auto* p = new MediaChannelParameterAction;
        if (depth > 0) {  // adopt a command's actions
            MediaChannelCommand* command = MakeCommand(77, depth - 1);
            // The swap leaves the command with an empty list, so deleting it does not free the
            // actions the parameter now owns. Copying the pointers instead would leave the
            // parameter with deleted actions.
            p->actions.swap(command->actions);
            delete command;
        }
        made = p;
        break;
    }
    case kParameterBinary: {
        auto* p = new MediaChannelParameterBinary;
        p->data = {0, 1, 0, 2};
        made = p;
        break;
    }
    case kParameterArgument: {
        auto* p = new MediaChannelParameterArgument;
        p->nested = Child(depth, "argument");
        made = p;
        break;
    }
    default: {
        made = new MediaChannelParameter(kind);  // a code that names no parameter
        break;
    }
    }
    // Set after the switch so that it covers the default case too: kind 2 is named p2.
    made->name = u"p" + Wide(std::to_string(kind));
    return made;
}

// Builds a control whose class follows from the type; an unknown type gives a plain base control.
// depth is passed on unchanged, as it is lowered only on the way through a parameter.
MediaChannelControl* MakeControl(uint32_t type, int depth) {
    MediaChannelControl* made = nullptr;
    switch (type) {
    case kControlText:
    case kControlText1: {
        auto* c = new MediaChannelControlText;
        FillParameters(c->parameters, depth);
        FillCommands(c->commands, 1, depth);
        made = c;
        break;
    }
    case kControlList: {
        auto* c = new MediaChannelControlList;
        c->flag = true;
        // The cast is valid because MakeControl makes a MediaChannelControlText for both codes.
        // Neither gets list items, so lists do not nest further.
        c->items.push_back(static_cast<MediaChannelControlText*>(MakeControl(kControlText, depth)));
        c->items.push_back(static_cast<MediaChannelControlText*>(MakeControl(kControlText1, depth)));
        made = c;
        break;
    }
    case kControlIconList: {
        auto* c = new MediaChannelControlIconList;
        c->flag = true;
        for (int i = 0; i < 2; ++i) {
            auto* item = new MediaChannelIconListItem;
            FillParameters(item->parameters, depth);
            FillCommands(item->commands, 10, depth);
            c->items.push_back(item);
        }
        made = c;
        break;
    }
    case kControlImage: {
        auto* c = new MediaChannelControlImage;
        c->parameter = MakeParameter(kParameterIcon, depth);
        FillCommands(c->commands, 20, depth);
        made = c;
        break;
    }
    case kControlFileOpenDlg: {
        auto* c = new MediaChannelControlFileOpenDlg;
        FillParameters(c->parameters, depth);
        c->buttons[0] = new ButtonStructure;
        c->buttons[0]->label = u"OK";
        // The button gets commands 30 and 31 and the dialog itself 32 and 33, so mixing up the two
        // lists shows in the text.
        FillCommands(c->buttons[0]->commands, 30, depth);
        // the second button stays missing
        FillCommands(c->commands, 32, depth);
        made = c;
        break;
    }
    case kControlProgressBar: {
        auto* c = new MediaChannelControlProgressBar;
        FillParameters(c->parameters, depth);
        FillCommands(c->commands, 40, depth);
        made = c;
        break;
    }
    case kControlDialog: {
        auto* c = new MediaChannelControlDialog;
        FillParameters(c->parameters, depth);
        FillCommands(c->commands, 50, depth);
        made = c;
        break;
    }
    case kControlMenu: {
        auto* c = new MediaChannelControlMenu;
        c->number = 99;
        c->parameter = MakeParameter(kParameterText, depth);
        FillCommands(c->commands, 60, depth);
        made = c;
        break;
    }
    case kControlBrowser: {
        auto* c = new MediaChannelControlBrowser;
        FillParameters(c->parameters, depth);
        c->flag = true;
        FillCommands(c->commands, 70, depth);
        made = c;
        break;
    }
    case kControlIconListEx: {
        auto* c = new MediaChannelControlIconListEx;
        c->flag = true;
        for (int i = 0; i < 2; ++i) {
            auto* item = new MediaChannelIconListItemEx;
            FillParameters(item->parameters, depth);
            FillCommands(item->commands, 80, depth);
            c->items.push_back(item);
        }
        made = c;
        break;
    }
    case kControlAudio: {
        auto* c = new MediaChannelControlAudio;
        c->parameter = MakeParameter(kParameterAudioEmbeddedFile, depth);
        made = c;
        break;
    }
    default: made = new MediaChannelControl(type); break;
    }
    // Two codes share the text control class, so the code asked for has to be written here to tell
    // them apart.
    made->type = type;
    made->name = u"c" + Wide(std::to_string(type));
    // Odd types get a chat container and even ones an add-on channel, so a run over the types
    // covers both: type 7 has chat, type 4 a channel. The layout is absolute because its record
    // survives a copy.
    FillDisposition(made->disposition, type % 2 ? kContainerChat : kContainerAddon, kLayoutAbsolute, depth);
    return made;
}

// The contents come from the class of the record, not from the kind. A null record matches no cast
// and prints nothing after the colon, so kind 5 without a record reads "c5:" and a lost record
// changes the text.
std::string Describe(const ControlDisposition& d, std::set<const void*>* objects) {
    std::string text = "disp{" + std::to_string(d.target) + "," + std::to_string(d.hidden) + ",c" +
                       std::to_string(d.container.kind) + ":";
    Remember(objects, d.container.record);
    if (auto* chat = dynamic_cast<const ChatContainerInfo*>(d.container.record)) {
        text += "chat(" + Describe(chat->parameter, objects) + "," + std::to_string(chat->number) + "," +
                std::to_string(chat->flag) + ")";
    } else if (auto* channel = dynamic_cast<const ChannelContainerInfo*>(d.container.record)) {
        text += "channel(" + std::to_string(channel->channelId) + ")";
    }
    text += ",l" + std::to_string(d.layout.kind) + ":";
    Remember(objects, d.layout.record);
    if (auto* a = dynamic_cast<const AbsoluteLayoutStructure*>(d.layout.record)) {
        text += "abs(" + std::to_string(a->x) + "," + std::to_string(a->y) + "," + std::to_string(a->width) + "," +
                std::to_string(a->height) + "," + std::to_string(a->xPercent) + std::to_string(a->yPercent) +
                std::to_string(a->widthPercent) + std::to_string(a->heightPercent) + ")";
    } else if (auto* m = dynamic_cast<const MenuLayoutStructure*>(d.layout.record)) {
        text += "menu(" + Describe(m->parameter, objects) + ")";
    }
    return text + "}";
}

// scriptId and enabled are left out, as a copy resets them and could otherwise differ from its
// source.
std::string Describe(const MediaChannelCommand* c, std::set<const void*>* objects) {
    if (!c) return "null";
    Remember(objects, c);
    std::string text = "cmd{" + std::to_string(c->id) + "," + Narrow(c->name) + "," + std::to_string(c->kind) + ",";
    for (const MediaChannelAction* a : c->actions) {
        Remember(objects, a);
        text += a ? "act(" + std::to_string(a->type) + DescribeParameters(a->parameters, objects) + ")" : "null";
    }
    return text + "}";
}

// Goes by the real class instead of the type code, so a wrong code does not lead to a wrong cast.
// The structs derive straight from the base, so at most one branch matches: an int from
// MakeParameter gives par{0,p0,-123456}, and an unknown code only its number and name.
std::string Describe(const MediaChannelParameter* p, std::set<const void*>* objects) {
    if (!p) return "null";
    Remember(objects, p);
    std::string text = "par{" + std::to_string(p->type) + "," + Narrow(p->name) + ",";
    if (auto* q = dynamic_cast<const MediaChannelParameterInt*>(p)) text += std::to_string(q->value);
    if (auto* q = dynamic_cast<const MediaChannelParameterText*>(p)) text += Narrow(q->text);
    if (auto* q = dynamic_cast<const MediaChannelParameterIcon*>(p))
        text += DescribeBytes(q->image) + std::to_string(q->firstNumber) + "/" + std::to_string(q->secondNumber) +
                Describe(q->nested, objects);
    if (auto* q = dynamic_cast<const MediaChannelParameterReference*>(p)) text += Narrow(q->text);
    if (auto* q = dynamic_cast<const MediaChannelParameterDisposition*>(p)) text += Describe(q->disposition, objects);
    if (auto* q = dynamic_cast<const MediaChannelParameterAudioEmbeddedFile*>(p)) text += DescribeBytes(q->data);
    if (auto* q = dynamic_cast<const MediaChannelParameterAudioPredefinedFile*>(p)) text += std::to_string(q->number);
    if (auto* q = dynamic_cast<const MediaChannelParameterAudioLocalReference*>(p)) text += Narrow(q->text);
    if (auto* q = dynamic_cast<const MediaChannelParameterControl*>(p)) text += Describe(q->control, objects);
    if (auto* q = dynamic_cast<const MediaChannelParameterUserInfo*>(p))
        text += Narrow(q->text) + std::to_string(q->number);
    if (auto* q = dynamic_cast<const MediaChannelParameterAction*>(p)) {
        for (const MediaChannelAction* a : q->actions) {
            // Actions have no Describe of their own, so they are recorded here; otherwise a copy
            // that shared an action could go unnoticed.
            Remember(objects, a);
            text += a ? "act(" + std::to_string(a->type) + DescribeParameters(a->parameters, objects) + ")" : "null";
        }
    }
    if (auto* q = dynamic_cast<const MediaChannelParameterBinary*>(p)) text += DescribeBytes(q->data);
    if (auto* q = dynamic_cast<const MediaChannelParameterArgument*>(p)) text += Describe(q->nested, objects);
    return text + "}";
}

std::string Describe(const MediaChannelControl* c, std::set<const void*>* objects) {
    if (!c) return "null";
    Remember(objects, c);
    std::string text =
        "ctl{" + std::to_string(c->type) + "," + Narrow(c->name) + "," + Describe(c->disposition, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlText*>(c))
        text += DescribeArray(q->parameters, objects) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlList*>(c)) {
        text += std::to_string(q->flag);
        // List items are whole controls, so they come back through this function and print their
        // own name and disposition.
        for (auto* item : q->items) text += Describe(item, objects);
    }
    if (auto* q = dynamic_cast<const MediaChannelControlIconList*>(c)) {
        text += std::to_string(q->flag);
        for (auto* item : q->items) {
            // Icon items are described in place, so their addresses have to be recorded by hand
            // for the sharing check to see them.
            Remember(objects, item);
            text +=
                item ? DescribeArray(item->parameters, objects) + DescribeCommands(item->commands, objects) : "null";
        }
    }
    if (auto* q = dynamic_cast<const MediaChannelControlImage*>(c))
        text += Describe(q->parameter, objects) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlFileOpenDlg*>(c)) {
        text += DescribeArray(q->parameters, objects);
        // A missing button prints nobtn, so a copy has to keep both the gap and its position.
        for (auto* button : q->buttons) {
            Remember(objects, button);
            text +=
                button ? "btn(" + Narrow(button->label) + DescribeCommands(button->commands, objects) + ")" : "nobtn";
        }
        text += DescribeCommands(q->commands, objects);
    }
    if (auto* q = dynamic_cast<const MediaChannelControlProgressBar*>(c))
        text += DescribeArray(q->parameters, objects) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlDialog*>(c))
        text += DescribeArray(q->parameters, objects) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlMenu*>(c))
        text += std::to_string(q->number) + Describe(q->parameter, objects) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlBrowser*>(c))
        text +=
            DescribeArray(q->parameters, objects) + std::to_string(q->flag) + DescribeCommands(q->commands, objects);
    if (auto* q = dynamic_cast<const MediaChannelControlIconListEx*>(c)) {
        text += std::to_string(q->flag);
        for (auto* item : q->items) {
            Remember(objects, item);
            text +=
                item ? DescribeArray(item->parameters, objects) + DescribeCommands(item->commands, objects) : "null";
        }
    }
    if (auto* q = dynamic_cast<const MediaChannelControlAudio*>(c)) text += Describe(q->parameter, objects);
    return text + "}";
}

}  // namespace addon_test
