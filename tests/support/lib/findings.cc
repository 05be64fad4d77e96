/*
 * Both forms start from a default Finding; the one given a review state calls the other with an
 * empty string as hash, then sets the state.
 */
#include "support/findings.h"

#include <utility>

namespace velorin::testing {

Finding finding(std::string id, std::string title, bool validatable, std::string hash) {
  Finding f;
  f.id = std::move(id);
  f.title = std::move(title);
  f.validatable = validatable;
  f.hash = std::move(hash);
  return f;
}

Finding finding(std::string id, std::string title, bool validatable, ReviewState review) {
  Finding f = finding(std::move(id), std::move(title), validatable, std::string());
  f.review = review;
  return f;
}

}  // namespace velorin::testing
