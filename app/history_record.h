#pragma once
// One call of the call history.
#include <cstdint>

#include "foundation/date_time.h"
#include "platform/base/types.h"

enum HistoryDirection : int32_t { HISTORY_MISSED = 0, HISTORY_ANSWERED = 1, HISTORY_DIALLED = 2 };

struct HistoryRecord {
    int32_t direction = HISTORY_MISSED;
    int32_t serviceKind = 0;  // 9: a cellular call, kept in memory only
    WString peer;
    CDateTime start;       // ringing or dialling; the moment of connection once connected
    int32_t duration = 0;  // seconds connected
    int32_t id = 0;        // start as epoch seconds; the record's name in the history store
};
