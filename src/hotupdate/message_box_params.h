#pragma once
// MessageBoxParams: the data of the main shell's message-box windows. The window script shows
// `content`, reads `type` as it pleases and calls the handler of the button pressed (any of them
// may be null).

#include <string>

#include "core/callback.h"

struct MessageBoxParams {
    int type = 0;
    std::string content;
    Callback<> CancelHandle;
    Callback<> SureHandle;
    Callback<> CloseHandle;
};
