/*
 * Writes one item as a flat JSON object in a fixed key order; findings are referred to by id only,
 * and the removal is nested when present.
 */
#include "records/item.h"

namespace velorin {

void write(json::Writer& w, const Item& item) {
  w.begin_object();
  w.field("id", item.id);
  w.field("kind", item.kind);
  w.field("name", item.name);
  w.field("path", item.path);
  w.field("linkTarget", item.link_target);
  w.field("owner", item.owner);
  w.field("ownerLabel", item.owner_label);
  w.field("description", item.description);
  w.field("visibleTo", item.visible_to);
  w.field("findingIds", item.finding_ids);
  w.field("removal", item.removal);
  w.end_object();
}

}  // namespace velorin
