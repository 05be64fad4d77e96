/*
 * Brings a JSON tree to one normal form by two routes: normalize_json_value builds a sorted copy,
 * while canonical_json_text writes the text directly through write_canonical. Both recurse through
 * arrays and objects, sort pointers to the members by key and drop all but the last of equal keys.
 * The sort order and the duplicate rule therefore have to change in both places together, or the
 * text no longer matches the copy.
 */
#include "harness/canonical_json.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velorin {

json::Value normalize_json_value(const json::Value& value) {
  if (value.is_array()) {
    std::vector<json::Value> items;
    items.reserve(value.items().size());
    for (const json::Value& item : value.items()) items.push_back(normalize_json_value(item));
    return json::Value::array(std::move(items));
  }
  if (value.is_object()) {
    // Stable, so that of equal keys the later member stays last.
    std::vector<const json::Member*> order;
    order.reserve(value.members().size());
    for (const json::Member& m : value.members()) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(),
                     [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
    std::vector<json::Member> members;
    members.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      // Sorting has put equal keys side by side in their source order, so a member followed by its
      // own key is an earlier duplicate: b:1, a:2, b:3 sorts to a:2, b:1, b:3 and loses b:1.
      if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
      members.push_back(json::Member{order[i]->key, normalize_json_value(order[i]->value), {}, {}});
    }
    return json::Value::object(std::move(members));
  }
  json::Value copy = value;
  // A scalar keeps its value but not its place in the source text, which says nothing about its
  // content.
  copy.start = copy.end = copy.before = json::Position{};
  return copy;
}

namespace {

// Writes the normalised form of `value` straight from the tree: an object's
// members are put in order through pointers, so no copy of the tree is made.
void write_canonical(json::Writer& writer, const json::Value& value) {
  if (value.is_array()) {
    writer.begin_array();
    for (const json::Value& item : value.items()) write_canonical(writer, item);
    writer.end_array();
    return;
  }
  if (!value.is_object()) {
    json::write(writer, value);
    return;
  }
  std::vector<const json::Member*> order;
  order.reserve(value.members().size());
  for (const json::Member& m : value.members()) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(),
                   [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  writer.begin_object();
  for (std::size_t i = 0; i < order.size(); ++i) {
    // This test has to precede the key: once the key is written, a value must follow it.
    if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
    writer.key(order[i]->key);
    write_canonical(writer, order[i]->value);
  }
  writer.end_object();
}

}  // namespace

std::string canonical_json_text(const json::Value& value) {
  std::string out;
  json::Writer writer(out);
  write_canonical(writer, value);
  return out;
}

}  // namespace velorin
