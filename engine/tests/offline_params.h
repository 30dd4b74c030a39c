#pragma once
// Start parameters for tests that start the engine without ever reaching its hosts.
#include "engine/engine_types.h"

namespace engine_test {

inline MessagingEngineParams OfflineParams() {
    MessagingEngineParams params;
    params.firstDatabaseUrl = params.secondDatabaseUrl = params.statisticsUrl = "http://127.0.0.1:9";
    return params;
}

}  // namespace engine_test
