/*
 * Builds the fixed list of routes and matches each request against it in order. Each route pairs a
 * method and a first path segment with a serve coroutine: without_body wraps handlers that need
 * nothing from the request, and with_start_body runs decode_start_body first and hands the
 * StartParams on. route_request folds every mismatch or refusal into one Rejection through
 * combine_rejections and returns the first Response.
 */
#include "service/hub/route_table.h"

#include <array>
#include <utility>

#include "service/hub/expected_digest.h"
#include "service/hub/http_request_parser.h"
#include "service/hub/start_body.h"

namespace zorvent::hub {
namespace {

using ServeFunction = decltype(Route::serve);

// The request and the body reader are ignored, so the body is left unread.
ServeFunction without_body(std::function<Response()> handler) {
  return [handler = std::move(handler)](const Request&,
                                        BodyReader&) -> asio::awaitable<RouteOutcome> {
    co_return handler();
  };
}

ServeFunction with_start_body(std::function<Response(StartParams)> handler) {
  return [handler = std::move(handler)](const Request& request,
                                        BodyReader& body) -> asio::awaitable<RouteOutcome> {
    StartBodyOutcome stage = co_await decode_start_body(request, body);
    // A body-stage rejection goes back to route_request, which folds it in and moves on to the
    // later routes.
    if (auto* rejection = std::get_if<Rejection>(&stage)) co_return std::move(*rejection);
    co_return handler(std::get<StartParams>(std::move(stage)));
  };
}

// Whether the segment at `cursor` of `path` is exactly `segment`. What
// follows the segment is not looked at.
bool segment_matches(std::string_view path, std::size_t cursor, std::string_view segment) {
  const std::string_view rest = path.substr(cursor);
  // Example: "/start/x" with cursor 1 gives rest "start/x" and compares "start"; with no further
  // slash, find gives npos and the whole rest is compared.
  return rest.substr(0, rest.find('/')) == segment;
}

}  // namespace

Method parse_method(std::string_view method) {
  // Comparison is exact and case-sensitive, so "get" parses as an extension method.
  static constexpr std::array<std::pair<std::string_view, Method>, 9> standard{{
      {"GET", Method::get}, {"POST", Method::post}, {"PUT", Method::put},
      {"DELETE", Method::delete_}, {"HEAD", Method::head}, {"OPTIONS", Method::options},
      {"CONNECT", Method::connect}, {"PATCH", Method::patch}, {"TRACE", Method::trace},
  }};
  for (const auto& [name, value] : standard) {
    if (name == method) return value;
  }
  return Method::extension;
}

Response handle_ping() { return text_response(200, TEXT_UTF8, std::string(EXPECTED_DIGEST)); }

std::shared_ptr<const RouteTable> make_route_table(EndpointHandlers handlers) {
  auto routes = std::make_shared<RouteTable>();
  routes->push_back(Route{Method::get, "ping", without_body(handle_ping)});
  routes->push_back(Route{Method::post, "start", with_start_body(std::move(handlers.start))});
  routes->push_back(Route{Method::post, "stop", without_body(std::move(handlers.stop))});
  routes->push_back(Route{Method::get, "logs", without_body(std::move(handlers.logs))});
  return routes;
}

asio::awaitable<RouteOutcome> route_request(const RouteTable& routes, const Request& request,
                                            BodyReader& body) {
  const std::string_view path = request_path(request.target);
  // Skipping one leading slash makes "/ping" and "ping" compare from the same segment.
  const std::size_t cursor = path.starts_with('/') ? 1 : 0;
  const Method method = parse_method(request.method);
  // An empty table therefore yields 404.
  Rejection rejection{RejectionKind::not_found, {}};
  for (const Route& route : routes) {
    // Example: GET /nowhere gets not_found from ping, then method_not_allowed from start, which
    // wins, so the reply is 405.
    if (method == Method::extension || route.method != method) {
      rejection = combine_rejections(std::move(rejection), {RejectionKind::method_not_allowed, {}});
      continue;
    }
    if (!segment_matches(path, cursor, route.segment)) {
      rejection = combine_rejections(std::move(rejection), {RejectionKind::not_found, {}});
      continue;
    }
    RouteOutcome outcome = co_await route.serve(request, body);
    if (auto* refused = std::get_if<Rejection>(&outcome)) {
      rejection = combine_rejections(std::move(rejection), std::move(*refused));
      continue;
    }
    co_return outcome;
  }
  co_return rejection;
}

}  // namespace zorvent::hub
