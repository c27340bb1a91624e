#pragma once
// Opening a link in the user's browser.
#include <string_view>

namespace jorvanteli::platform {

// Whether `url` is an http or https URL (scheme in any letter case) without
// white space or control characters: the only links the opener will pass on.
bool is_openable_url(std::string_view url);

// Starts `xdg-open <url>` (found on PATH, the URL as its one argument, no
// shell, standard streams on /dev/null). False when the URL is refused, the
// opener cannot be started, or it ends with a failure status within a short
// grace time; a caller then shows the link instead.
bool open_url(std::string_view url);

}  // namespace jorvanteli::platform
