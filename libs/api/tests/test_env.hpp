#pragma once
#include <cstdlib>

#include "support/fake_service.hpp"

namespace jorvanteli::api::testing {

// The shared fake service, with its CA trusted by this process's TLS context
// (set before the context is first built).
inline jorvanteli::test::FakeService& fake() {
  auto& f = jorvanteli::test::shared_fake_service();
  static bool trusted = (::setenv("SSL_CERT_FILE", f.ca_file().c_str(), 1), true);
  (void)trusted;
  return f;
}

}  // namespace jorvanteli::api::testing
