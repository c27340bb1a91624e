#pragma once
// Standard input and output of the MCP server: blocking line reads and
// whole writes on file descriptors. Nothing but protocol lines may reach
// the client, so the server writes to a private duplicate of standard
// output and points descriptor 1 at standard error, where a stray print of
// any library (GLib prints its debug messages to stdout) does no harm.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace jorvanteli::cli::mcp {

// Duplicates descriptor 1 for the protocol and points 1 at standard error
// (at /dev/null when there is none). Answers the duplicate, or -1 when
// standard output was closed (the first write then fails).
int claim_protocol_output();

// Whether a file path given to a tool leads to the protocol's output: a
// name of descriptor 1 (/dev/stdout, /dev/fd/1, /proc/self/fd/1), which the
// tool's caller means as the server's standard output, or the file that
// `protocol_fd` writes.
bool leads_to_protocol_output(const std::filesystem::path& path, int protocol_fd);

// Writes all of `bytes`: none on success, else the failure (a write that
// writes nothing counts as one).
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Lines of a descriptor, read 8 KiB at a time. Lines have no length limit.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  struct Outcome {
    enum class Kind { Line, End, Failed } kind = Kind::End;
    std::string line;       // Line: without its "\n" or "\r\n"
    std::error_code error;  // Failed: the read error, or EILSEQ for bytes that are not UTF-8
  };
  // The next line from what has been read; a last line needs no line feed.
  // End when the input ended before any byte of a line. None while more
  // bytes are needed: call fill().
  std::optional<Outcome> take();
  // One read of what the descriptor has (blocking until it has something).
  void fill();
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;      // start of the bytes not yet taken
  std::size_t scanned_ = 0;  // bytes from pos_ on known to hold no line feed
  bool ended_ = false;
  std::error_code error_;
};

}  // namespace jorvanteli::cli::mcp
