#pragma once
// The action codes of add-on actions (the action's type); codes not listed do nothing.
#include <cstdint>

enum MediaChannelActionCode : uint16_t {
    kActionSendToServer = 0,
    kActionClientOpenUrl = 1,
    kActionNotifyServerKind2 = 2,
    kActionNotifyServerKind3 = 3,
    kActionSetDisposition = 5,
    kActionOpenChat = 19,
    kActionPlayMedia = 20,
    kActionGetSelectedContact = 21,
    kActionGetText = 22,
    kActionRunScript = 23,
    kActionGetListSelectedId = 24,
    kActionChangeAddonIcon = 25,
    kActionCreateControl = 26,
    kActionDeleteControl = 27,
    kActionRegisterChatOpen = 29,
    kActionGetChatOccupiedPercent = 30,
    kActionRegisterChatTabFreeSpace = 31,
    kActionPlaceVoiceCall = 32,
    kActionChangeBrowserData = 33,
};
