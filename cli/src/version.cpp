// Placeholder so that jv_cli has a translation unit until the front end lands.
namespace jorvanteli::cli {
const char* program_version() { return JV_VERSION; }
}  // namespace jorvanteli::cli
