#include "update/fetch.hpp"

#include <boost/url/parse.hpp>

#include "update/failure.hpp"

namespace jorvanteli::cli::update {

bool is_allowed_release_url(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  if (parsed->scheme_id() == boost::urls::scheme::https) return parsed->has_authority() && !parsed->host().empty();
  if (parsed->scheme_id() != boost::urls::scheme::http) return false;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4:
      return parsed->host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return parsed->host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: {
      std::string host = parsed->host();
      for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return host == "localhost" || host == "localhost.";
    }
    default:
      return false;
  }
}

}  // namespace jorvanteli::cli::update
