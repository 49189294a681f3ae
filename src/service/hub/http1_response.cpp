/*
 * Turns a Response record into the bytes of an HTTP/1 response; the reason phrase comes from the
 * status code, and the body length and date are added here rather than taken from the handler.
 */
#include "service/hub/http1_response.h"

namespace zorvent::hub {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    // Any other status gets an empty phrase, so the status line reads, for example, "HTTP/1.1 299
    // " with the trailing space kept.
    default: return "";
  }
}

std::string serialize_http1_response(const Response& response, int version_minor,
                                     bool announce_keep_alive, std::string_view date) {
  std::string out;
  out.reserve(128 + response.body.size());
  out.append(version_minor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ");
  out.append(std::to_string(response.status)).append(" ").append(reason_phrase(response.status));
  out.append("\r\n");
  for (const Header& header : response.headers) {
    // Names are lowered in ASCII only, byte by byte, so "Content-Type" goes out as "content-type";
    // values are written unchanged.
    for (char c : header.name) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    out.append(": ").append(header.value).append("\r\n");
  }
  out.append("content-length: ").append(std::to_string(response.body.size())).append("\r\n");
  out.append("date: ").append(date).append("\r\n");
  if (announce_keep_alive) out.append("connection: keep-alive\r\n");
  out.append("\r\n");
  out.append(response.body);
  return out;
}

}  // namespace zorvent::hub
