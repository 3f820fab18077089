#include "hotupdate/util.h"

#include "core/messenger.h"

void Util::Broadcast(const std::string& evt, const std::vector<engine::Value>& args) {
    switch (args.size()) {
        case 1:
            Messenger::Broadcast(evt, args[0]);
            break;
        case 2:
            Messenger::Broadcast(evt, args[0], args[1]);
            break;
        case 3:
            Messenger::Broadcast(evt, args[0], args[1], args[2]);
            break;
        default:
            Messenger::Broadcast(evt);
            break;
    }
}
