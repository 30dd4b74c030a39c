#pragma once
// Where and how an add-on control is placed: its container and its layout.
#include <cstdint>

class MediaChannelParameter;

// Container kinds: 0, 1 and 3 name a channel view (3 is the "addon" view), 2 the chat view.
enum : uint32_t {
    kContainerChannel0 = 0,
    kContainerChannel1 = 1,
    kContainerChat = 2,
    kContainerAddon = 3,
};

// Layout kinds with a record.
enum : uint32_t {
    kLayoutAbsolute = 0,
    kLayoutMenu = 4,
};

class BaseContainerInfo {
public:
    virtual bool GetFlag() const;
    virtual ~BaseContainerInfo();
};

struct ChannelContainerInfo : BaseContainerInfo {
    uint16_t channelId = 0;
};

struct ChatContainerInfo : BaseContainerInfo {
    ChatContainerInfo() = default;
    ChatContainerInfo(const ChatContainerInfo&) = delete;
    ChatContainerInfo& operator=(const ChatContainerInfo&) = delete;
    ~ChatContainerInfo() override;
    bool GetFlag() const override;

    MediaChannelParameter* parameter = nullptr;  // owned
    uint16_t number = 0;
    bool flag = false;
};

class BaseLayoutStructure {
public:
    virtual ~BaseLayoutStructure();
};

struct AbsoluteLayoutStructure : BaseLayoutStructure {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    // Set: the value is a percentage of the view rather than pixels.
    bool xPercent = false;
    bool yPercent = false;
    bool widthPercent = false;
    bool heightPercent = false;
};

struct MenuLayoutStructure : BaseLayoutStructure {
    MenuLayoutStructure() = default;
    MenuLayoutStructure(const MenuLayoutStructure&) = delete;
    MenuLayoutStructure& operator=(const MenuLayoutStructure&) = delete;
    ~MenuLayoutStructure() override;

    MediaChannelParameter* parameter = nullptr;  // owned
};

// Container kind and its record (owned; none for kinds without a record).
struct GeneralContainerInfo {
    GeneralContainerInfo() = default;
    GeneralContainerInfo(const GeneralContainerInfo&) = delete;
    GeneralContainerInfo& operator=(const GeneralContainerInfo&) = delete;
    ~GeneralContainerInfo();

    uint32_t kind = 0;
    BaseContainerInfo* record = nullptr;
};

// Layout kind and its record (owned; none for kinds without a record).
struct GeneralLayoutStructure {
    GeneralLayoutStructure() = default;
    GeneralLayoutStructure(const GeneralLayoutStructure&) = delete;
    GeneralLayoutStructure& operator=(const GeneralLayoutStructure&) = delete;
    ~GeneralLayoutStructure();

    uint32_t kind = 0;
    BaseLayoutStructure* record = nullptr;
};

struct ControlDisposition {
    ControlDisposition() = default;
    ControlDisposition(const ControlDisposition& other);
    // Deep assignment: records are cloned by kind; a layout other than kind 0 is not copied (the
    // kind stays, the record is none).
    ControlDisposition& operator=(const ControlDisposition& other);
    ~ControlDisposition() = default;  // the container and layout records go with their holders

    uint32_t target = 0;  // 0 the add-on's own view, 1 the view on screen, 2 the container's view
    GeneralContainerInfo container;
    GeneralLayoutStructure layout;
    bool hidden = false;
};
