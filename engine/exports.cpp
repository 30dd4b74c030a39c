// The library's two exports; everything else in it is hidden.
#include "engine/crypt_service.h"
#include "engine/messaging_engine_impl.h"

IMessagingEngine* IMessagingEngine::CreateMessagingEngine(IMessagingEngineCallback* callback, uint8_t) {
    return NewMessagingEngine(callback);
}

ICryptService* ICryptService::CreateCryptService(const char* key) { return NewCryptService(key); }
