#pragma once
// Result codes shared by the file functions, the HTTP client and the engine.
enum LibResultCode : int {
    LIB_OK = 0,
    LIB_TIMED_OUT = -1,
    LIB_CONNECTION_FAILED = -2,
    LIB_NOT_FOUND = -3,
    LIB_ACCESS_DENIED = -4,  // also: already exists
    LIB_OUT_OF_RESOURCES = -5,
    LIB_FILE_ERROR = -6,  // other file error or short write
    LIB_FAILED = -7,
    LIB_BAD_SERVER_ANSWER = -8,
};
