// The service's HTTP side; see cloud_service.h.
#include "cloud/cloud_service.h"

#include <charconv>

namespace quorel::cloud {
namespace {

using namespace std::chrono_literals;

// Every public connection may have a head of up to 16u << 10 = 16384 bytes, 64 header fields,
// field lines of 8192 bytes and a body of kMaxPushBytes. admits accepts all requests, since
// CloudApi does the refusing.
ConnectionPolicy PublicPolicy(CloudApi& api, BodyBudget& bodies) {
  ConnectionPolicy policy;
  policy.limits.maxHeadBytes = 16u << 10;
  policy.limits.maxFields = 64;
  policy.limits.maxFieldLine = 8192;
  policy.limits.maxBodyBytes = kMaxPushBytes;
  policy.admits = [](const Request&) { return true; };
  // The lambda holds the API by reference, so the API must live as long as the listener that calls
  // it.
  policy.respond = [&api](const Request& request) { return api.Respond(request); };
  // Long enough for a large push from a slow line, short enough that a
  // client dribbling bytes holds a connection for little.
  policy.requestTime = 60s;
  // One BodyBudget object is handed to every connection the policy serves.
  policy.bodies = &bodies;
  return policy;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  // The last colon splits host from port: "localhost:8080" gives host localhost and port 8080. Any
  // other host must parse as IPv4, so IPv6 literals are refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  ListenAddress address;
  const std::string host = text.substr(0, colon);
  if (host != "localhost") {
    boost::system::error_code ec;
    address.host = boost::asio::ip::make_address_v4(host, ec);
    if (ec) return std::nullopt;
  }
  const std::string port = text.substr(colon + 1);
  unsigned int value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Empty ports, non-digits, trailing characters and values above 65535 are refused. The range
  // check comes before the narrowing cast.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return std::nullopt;
  }
  address.port = static_cast<unsigned short>(value);
  return address;
}

CloudService::CloudService(ConnectionPool& pool, const RateLimits& limits)
    : api_(pool, limits), listener_(PublicPolicy(api_, bodies_)) {}

// The destructor stops the listener, so it does not outlive the API it calls.
CloudService::~CloudService() { Stop(); }

// A port of 0 or less from Listen means failure: Run is not called and nullopt is returned.
std::optional<int> CloudService::Start(const ListenAddress& address) {
  const int port = listener_.Listen(address.host, address.port);
  if (port <= 0) return std::nullopt;
  listener_.Run();
  return port;
}

void CloudService::Stop() { listener_.Stop(); }

}  // namespace quorel::cloud
