#pragma once
// The start, stop and logs endpoints. They always reply 200; what goes wrong
// is told in the body text.

#include "service/hub/http_message.h"
#include "service/hub/start_params_decoder.h"

namespace zorvent::hub {

Response handle_start(StartParams params);
Response handle_stop();
Response handle_logs();

}  // namespace zorvent::hub
