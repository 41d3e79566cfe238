/*
 * There is no service mode here: StartAsService always fails with a reason, and ServiceStopped
 * does nothing.
 */
#include "platform/system_service.h"

namespace platform {

bool StartAsService(const std::string&, std::string& error) {
    error = "a service of this system runs the program as it is";
    return false;
}

void ServiceStopped(int) {}

}  // namespace platform
