/*
 * Writes findings as JSON objects, each with its scope nested as an object of its own. The scope's
 * "kind" tells the reader which one further key follows it.
 */
#include "records/finding.h"

namespace velorin {

void write(json::Writer& w, const FindingScope& scope) {
  w.begin_object();
  // kind() casts the variant's index, so the alternatives and FindingScopeKind must keep the same
  // order: a Project sits at index 1 and gives FindingScopeKind::Project.
  w.field("kind", scope.kind());
  if (const auto* g = std::get_if<FindingScope::Global>(&scope.value)) {
    w.field("host", g->host);
  } else if (const auto* p = std::get_if<FindingScope::Project>(&scope.value)) {
    w.field("projectId", p->project_id);
  } else if (const auto* f = std::get_if<FindingScope::Foreign>(&scope.value)) {
    w.field("toolId", f->tool_id);
  }
  w.end_object();
}

void write(json::Writer& w, const Finding& finding) {
  w.begin_object();
  w.field("id", finding.id);
  w.field("scope", finding.scope);
  w.field("category", finding.category);
  w.field("severity", finding.severity);
  w.field("title", finding.title);
  w.field("detail", finding.detail);
  w.field("paths", finding.paths);
  w.field("hash", finding.hash);
  w.field("review", finding.review);
  w.field("validatable", finding.validatable);
  w.field("validatedAt", finding.validated_at);
  w.field("note", finding.note);
  w.field("removal", finding.removal);
  w.end_object();
}

}  // namespace velorin
