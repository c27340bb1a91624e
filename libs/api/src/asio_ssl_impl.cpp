// The one translation unit that compiles Asio's SSL support.
#include <boost/asio/ssl/impl/src.hpp>
