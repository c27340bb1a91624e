#pragma once
// Standard input and output of the MCP server: blocking line reads and
// whole writes on file descriptors. Nothing but protocol lines may reach
// the client, so the server writes to a private duplicate of standard
// output and points descriptor 1 at standard error, where a stray print of
// any library (GLib prints its debug messages to stdout) does no harm.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace jorvanteli::cli::mcp {

// Duplicates descriptor 1 for the protocol and points 1 at standard error
// (at /dev/null when there is none). Answers the duplicate, or -1 when
// standard output was closed (the first write then fails).
int claim_protocol_output();

// Writes all of `bytes`: none on success, else the failure (a write that
// writes nothing counts as one).
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Lines of a descriptor, through a buffer of 8 KiB.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  struct Outcome {
    enum class Kind { Line, End, Failed } kind = Kind::End;
    std::string line;       // Line: without its "\n" or "\r\n"
    std::error_code error;  // Failed: the read error, or EILSEQ for bytes that are not UTF-8
  };
  // The next line; a last line needs no line feed. End only when the input
  // ends before any byte of a line.
  Outcome next();

 private:
  int fd_;
  char buf_[8192];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace jorvanteli::cli::mcp
