/*
 * Declares the macro records: summaries and details of the user's own macros, the answer to an
 * update, marketplace listings in pages with a cursor, and the answers to publishing, updating a
 * listing and installing. Each has a json_record description chosen by pointer type, and
 * read_script_summaries and read_published_summaries decode lists from a reader. Graph, options
 * and permissions are optional kept JSON texts, which the _to_value output forms turn back into
 * the values they hold.
 */
#pragma once
// Macro library and marketplace records of the service. A macro's graph,
// options and permissions are kept as canonical compact JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jorvanteli/json/record.hpp"

namespace jorvanteli::api {

struct ScriptSummary {
  std::string id;
  std::string name;
  std::int64_t version = 0;
  std::string updated_at;
  std::optional<std::string> published_script_id;
  std::optional<std::string> listing_id;
  std::optional<std::int64_t> listing_version;
  bool source_hidden = false;
  bool source_locked = false;
  bool has_options = false;
  // Capabilities and network hosts are lists of plain strings, the same shape in summaries,
  // details and listings.
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
};

struct ScriptListResponse {
  std::vector<ScriptSummary> scripts;
};

struct ScriptDetail {
  std::string id;
  std::string name;
  // Optional, so a detail can come without its graph; when present it is kept as text, not
  // decoded.
  std::optional<json::JsonText> graph;
  std::int64_t version = 0;
  std::string updated_at;
  std::optional<std::string> published_script_id;
  std::optional<std::string> listing_id;
  std::optional<std::int64_t> listing_version;
  bool source_hidden = false;
  bool source_locked = false;
  // The four permission flags start true, unlike source_hidden and source_locked, so a record
  // built without them allows viewing, editing, exporting and publishing.
  bool can_view_source = true;
  bool can_edit = true;
  bool can_export = true;
  bool can_publish = true;
  std::optional<json::JsonText> options;
  std::optional<json::JsonText> permissions;
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
};

struct UpdatedScriptResponse {
  std::string updated_at;
  std::int64_t version = 0;
};

struct PublishedSummary {
  std::string id;
  std::string name;
  std::string description;
  std::int64_t installs = 0;
  std::int64_t version = 0;
  std::string created_at;
  std::string updated_at;
  bool mine = false;
  bool verified = false;
  std::string game;
  bool source_hidden = false;
  bool has_options = false;
  std::vector<std::string> capabilities;
  std::vector<std::string> network_hosts;
};

struct PublishedListResponse {
  std::vector<PublishedSummary> published;
  // When absent, there is no cursor naming a further page.
  std::optional<std::string> next_cursor;
};

struct PublishResponse {
  std::string id;
  std::int64_t version = 0;
};

struct UpdatePublishedResponse {
  std::int64_t version = 0;
};

// The install answer names a script by script_id and says whether its source is locked.
struct InstallResponse {
  std::string script_id;
  bool source_locked = false;
};

const json::Record<ScriptSummary>& json_record(const ScriptSummary*);
const json::Record<ScriptListResponse>& json_record(const ScriptListResponse*);
const json::Record<ScriptDetail>& json_record(const ScriptDetail*);
const json::Record<UpdatedScriptResponse>& json_record(const UpdatedScriptResponse*);
const json::Record<PublishedSummary>& json_record(const PublishedSummary*);
const json::Record<PublishedListResponse>& json_record(const PublishedListResponse*);
const json::Record<PublishResponse>& json_record(const PublishResponse*);
const json::Record<UpdatePublishedResponse>& json_record(const UpdatePublishedResponse*);
const json::Record<InstallResponse>& json_record(const InstallResponse*);

std::vector<ScriptSummary> read_script_summaries(json::Reader& r);
std::vector<PublishedSummary> read_published_summaries(json::Reader& r);

// Output forms: every member, none as null, kept texts as the values they
// hold. Throws json::DecodeError when a kept text does not parse.
json::Value script_summary_to_value(const ScriptSummary& s);
json::Value script_detail_to_value(const ScriptDetail& s);
json::Value published_summary_to_value(const PublishedSummary& s);
json::Value published_list_to_value(const PublishedListResponse& s);

}  // namespace jorvanteli::api
