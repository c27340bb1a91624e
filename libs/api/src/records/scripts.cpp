/*
 * Maps each script and published-listing record to JSON: each json_record overload builds a
 * json::Record listing its members with the key each takes on the wire. The unused pointer
 * argument only selects the overload by type. Each record lives in a function-local static, so it
 * is built on the first call and the same reference is returned afterwards. The two list responses
 * read their arrays through read_script_summaries and read_published_summaries, which hand the
 * vector type to json::read. The *_to_value helpers turn a record back into a json::Value through
 * json::to_value.
 */
#include "jorvanteli/api/records/scripts.hpp"

namespace jorvanteli::api {

// The pointer is never read. Only id goes through json::required, and each key string equals its
// member's name, so changing a key changes the wire format, not the C++ field.
const json::Record<ScriptSummary>& json_record(const ScriptSummary*) {
  // C++ initialises a function-local static once, on the first call, and makes that initialisation
  // thread-safe; every later call returns the same record.
  static const json::Record<ScriptSummary> r("ScriptSummary", {
      json::required<&ScriptSummary::id>("id"),
      json::field<&ScriptSummary::name>("name"),
      json::field<&ScriptSummary::version>("version"),
      json::field<&ScriptSummary::updated_at>("updated_at"),
      json::field<&ScriptSummary::published_script_id>("published_script_id"),
      json::field<&ScriptSummary::listing_id>("listing_id"),
      json::field<&ScriptSummary::listing_version>("listing_version"),
      json::field<&ScriptSummary::source_hidden>("source_hidden"),
      json::field<&ScriptSummary::source_locked>("source_locked"),
      json::field<&ScriptSummary::has_options>("has_options"),
      json::field<&ScriptSummary::capabilities>("capabilities"),
      json::field<&ScriptSummary::network_hosts>("network_hosts"),
  });
  return r;
}

// The scripts member is given read_script_summaries, defined below, as its reader.
const json::Record<ScriptListResponse>& json_record(const ScriptListResponse*) {
  static const json::Record<ScriptListResponse> r("ScriptListResponse", {
      json::field<&ScriptListResponse::scripts, read_script_summaries>("scripts"),
  });
  return r;
}

// ScriptDetail carries every key of the summary except has_options, plus graph, the four can_*
// flags, options and permissions; id is again its only required member.
const json::Record<ScriptDetail>& json_record(const ScriptDetail*) {
  static const json::Record<ScriptDetail> r("ScriptDetail", {
      json::required<&ScriptDetail::id>("id"),
      json::field<&ScriptDetail::name>("name"),
      json::field<&ScriptDetail::graph>("graph"),
      json::field<&ScriptDetail::version>("version"),
      json::field<&ScriptDetail::updated_at>("updated_at"),
      json::field<&ScriptDetail::published_script_id>("published_script_id"),
      json::field<&ScriptDetail::listing_id>("listing_id"),
      json::field<&ScriptDetail::listing_version>("listing_version"),
      json::field<&ScriptDetail::source_hidden>("source_hidden"),
      json::field<&ScriptDetail::source_locked>("source_locked"),
      json::field<&ScriptDetail::can_view_source>("can_view_source"),
      json::field<&ScriptDetail::can_edit>("can_edit"),
      json::field<&ScriptDetail::can_export>("can_export"),
      json::field<&ScriptDetail::can_publish>("can_publish"),
      json::field<&ScriptDetail::options>("options"),
      json::field<&ScriptDetail::permissions>("permissions"),
      json::field<&ScriptDetail::capabilities>("capabilities"),
      json::field<&ScriptDetail::network_hosts>("network_hosts"),
  });
  return r;
}

// No member here is declared required, unlike the records keyed by an id.
const json::Record<UpdatedScriptResponse>& json_record(const UpdatedScriptResponse*) {
  static const json::Record<UpdatedScriptResponse> r("UpdatedScriptResponse", {
      json::field<&UpdatedScriptResponse::updated_at>("updated_at"),
      json::field<&UpdatedScriptResponse::version>("version"),
  });
  return r;
}

// Among the records here, only this one has installs, mine, verified, game, description and
// created_at.
const json::Record<PublishedSummary>& json_record(const PublishedSummary*) {
  static const json::Record<PublishedSummary> r("PublishedSummary", {
      json::required<&PublishedSummary::id>("id"),
      json::field<&PublishedSummary::name>("name"),
      json::field<&PublishedSummary::description>("description"),
      json::field<&PublishedSummary::installs>("installs"),
      json::field<&PublishedSummary::version>("version"),
      json::field<&PublishedSummary::created_at>("created_at"),
      json::field<&PublishedSummary::updated_at>("updated_at"),
      json::field<&PublishedSummary::mine>("mine"),
      json::field<&PublishedSummary::verified>("verified"),
      json::field<&PublishedSummary::game>("game"),
      json::field<&PublishedSummary::source_hidden>("source_hidden"),
      json::field<&PublishedSummary::has_options>("has_options"),
      json::field<&PublishedSummary::capabilities>("capabilities"),
      json::field<&PublishedSummary::network_hosts>("network_hosts"),
  });
  return r;
}

// next_cursor sits beside the page of summaries read through read_published_summaries.
const json::Record<PublishedListResponse>& json_record(const PublishedListResponse*) {
  static const json::Record<PublishedListResponse> r("PublishedListResponse", {
      json::field<&PublishedListResponse::published, read_published_summaries>("published"),
      json::field<&PublishedListResponse::next_cursor>("next_cursor"),
  });
  return r;
}

// id is required here too; version is the only other member.
const json::Record<PublishResponse>& json_record(const PublishResponse*) {
  static const json::Record<PublishResponse> r("PublishResponse", {
      json::required<&PublishResponse::id>("id"),
      json::field<&PublishResponse::version>("version"),
  });
  return r;
}

const json::Record<UpdatePublishedResponse>& json_record(const UpdatePublishedResponse*) {
  static const json::Record<UpdatePublishedResponse> r("UpdatePublishedResponse", {
      json::field<&UpdatePublishedResponse::version>("version"),
  });
  return r;
}

// Here the required key is script_id rather than id.
const json::Record<InstallResponse>& json_record(const InstallResponse*) {
  static const json::Record<InstallResponse> r("InstallResponse", {
      json::required<&InstallResponse::script_id>("script_id"),
      json::field<&InstallResponse::source_locked>("source_locked"),
  });
  return r;
}

// Both readers forward to json::read on a vector of the element type, reading from the Reader they
// are handed.
std::vector<ScriptSummary> read_script_summaries(json::Reader& r) { return json::read<std::vector<ScriptSummary>>(r); }
std::vector<PublishedSummary> read_published_summaries(json::Reader& r) {
  return json::read<std::vector<PublishedSummary>>(r);
}

// Each of these four wraps json::to_value for one record type, giving callers a plain function per
// type.
json::Value script_summary_to_value(const ScriptSummary& s) { return json::to_value(s); }
json::Value script_detail_to_value(const ScriptDetail& s) { return json::to_value(s); }
json::Value published_summary_to_value(const PublishedSummary& s) { return json::to_value(s); }
json::Value published_list_to_value(const PublishedListResponse& s) { return json::to_value(s); }

}  // namespace jorvanteli::api
