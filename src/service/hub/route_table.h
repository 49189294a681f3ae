#pragma once
// The four endpoints, tried in order for every request.

#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "service/hub/body_reader.h"
#include "service/hub/http_message.h"
#include "service/hub/rejection.h"
#include "service/hub/start_params_decoder.h"

namespace zorvent::hub {

// The standard methods; anything else is an extension method, equal to none.
enum class Method { get, post, put, delete_, head, options, connect, patch, trace, extension };
Method parse_method(std::string_view method);

using RouteOutcome = std::variant<Response, Rejection>;

struct Route {
  Method method;
  std::string_view segment;  // one path segment, compared byte for byte
  // Runs the route's body stage, if it has one, and its handler.
  std::function<asio::awaitable<RouteOutcome>(const Request&, BodyReader&)> serve;
};

using RouteTable = std::vector<Route>;

// What the start, stop and logs endpoints do; they always reply.
struct EndpointHandlers {
  std::function<Response(StartParams)> start;
  std::function<Response()> stop;
  std::function<Response()> logs;
};

// ping, start, stop, logs, in this order.
std::shared_ptr<const RouteTable> make_route_table(EndpointHandlers handlers);

// The reply of the first route that accepts the request, or the combined
// rejection of all of them.
asio::awaitable<RouteOutcome> route_request(const RouteTable& routes, const Request& request,
                                            BodyReader& body);

// GET /ping: the admitted digest.
Response handle_ping();

}  // namespace zorvent::hub
