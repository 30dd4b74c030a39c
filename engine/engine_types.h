#pragma once
// Codes and records shared by the engine and the main program through the engine interface.
#include <cstdint>
#include <string>

#include "platform/base/types.h"

class IWISPrInfo;
class IMediaChannelsInfo;

// Device quirk bits.
using TDeviceQuirks = uint16_t;

// Negative results of the engine. -1 to -8 are the LibResultCode values of the HTTP client and the
// file functions. The main program shows the text whose id is 700 minus the code.
enum EngineErrorCode : int {
    ENGINE_OK = 0,
    ENGINE_NO_ANSWER = -1,
    ENGINE_CONNECTION_FAILED = -2,
    ENGINE_FILE_NOT_OPENED = -3,
    ENGINE_FILE_ACCESS_DENIED = -4,
    ENGINE_OUT_OF_MEMORY = -5,
    ENGINE_FILE_ERROR = -6,
    ENGINE_SOCKET_ERROR = -7,
    ENGINE_BAD_SERVER_ANSWER = -8,
    ENGINE_REGISTRATION_REFUSED = -9,
    ENGINE_VOICE_UNAVAILABLE = -10,
    ENGINE_CREDENTIALS_REJECTED = -11,
    ENGINE_AUDIO_LIBRARY_MISSING = -14,
};

enum EPresenceStatus : int {
    PRESENCE_ONLINE = 1,
    PRESENCE_IN_CALL = 2,
    PRESENCE_IN_CELLULAR_CALL = 3,
    PRESENCE_AWAY = 4,
    PRESENCE_DND = 5,
    PRESENCE_OFFLINE = 6,
    PRESENCE_UNKNOWN = 7,
};

enum ENetworkType : int {
    NETWORK_WIFI = 1,
    NETWORK_3G = 2,  // also 3G or Bluetooth, and a presence line without a network word
    NETWORK_EDGE = 3,
    NETWORK_UNKNOWN = 5,
};

// Start parameters; copied by the engine. Only the two pointers are kept by reference.
struct MessagingEngineParams {
    WString dataDirectory;
    std::string firstDatabaseUrl;
    std::string secondDatabaseUrl;
    std::string statisticsUrl;
    std::string imei;
    TDeviceQuirks quirks = 0;
    WString sessionOption;                   // a decimal text sent as one byte after the secure handshake; empty: none
    WString descriptionSuffix;               // appended after "##" to the client description at login
    IWISPrInfo* hotspotProviders = nullptr;  // kept, not owned
    IMediaChannelsInfo* channelList = nullptr;  // kept, not owned; may be null
    std::string languageCode;
    int32_t secondSize[2] = {0, 0};
    int32_t firstSize[2] = {0, 0};
    uint32_t sizeFlag = 0;  // low byte used
    // Local UDP ports of a call's relay and direct path, and the own address offered for the
    // direct path (dotted IPv4; empty: the interface that reaches outside networks). Two clients
    // on one host need ports of their own.
    uint16_t relayPort = 12345;
    uint16_t directPort = 12346;
    std::string ownAddress;
};

enum ECallState : int32_t {
    CALL_INCOMING = 0,
    CALL_DIALLING = 1,
    CALL_CONNECTED = 2,
    CALL_ENDED = 3,
};

// The current call. Created, owned and deleted by the engine.
struct CallInfo {
    int32_t callType = 0;
    WString peer;
    int32_t state = CALL_INCOMING;
};

// One presence line; lent for the duration of the callback.
struct ContactStatusInfo {
    WString displayName;
    WString id;
    int32_t kind = 0;
    int32_t network = NETWORK_UNKNOWN;
    int32_t status = PRESENCE_UNKNOWN;
    int32_t reserved = 0;
};

struct ServiceStatusInfo {
    WString name;
    int32_t serviceId = 0;
    uint32_t enabled = 0;
};

struct SearchResultInfo {
    int32_t kind = 0;
    WString id;
    WString name;
};
