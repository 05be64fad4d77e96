#pragma once

// A fixture home holding the project ~/code/app, inspected with the scan's
// own classifier and without git, and look-ups in the inspection's result.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scan/classifier.h"
#include "scan/entry_limits.h"
#include "scan/project_inspection.h"
#include "support/temp_dir.h"

namespace velorin::testing {

struct ProjectFixture {
  TempDir dir;
  std::filesystem::path home = std::filesystem::canonical(dir.path()) / "home";
  std::filesystem::path app = home / "code/app";
  std::unordered_set<std::string> global_skills;
  std::unordered_set<std::string> global_subagents;
  std::optional<std::size_t> entry_share;

  ProjectFixture() { std::filesystem::create_directories(app); }

  InspectedProject inspect() const {
    Classifier classifier = new_classifier(home, home / "velorin", {app});
    ProjectScanInputs inputs;
    inputs.home = home;
    inputs.classification = &classifier;
    inputs.global_skill_names = global_skills;
    inputs.global_subagent_names = global_subagents;
    inputs.entry_share = entry_share;
    ProjectCandidate candidate{"app", "app", app, home / "code", std::nullopt, ProjectKind::Folder};
    return inspect_project(candidate, inputs);
  }
};

inline const Finding* find_finding(const InspectedProject& p, std::string_view id) {
  for (const Finding& f : p.findings.findings()) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

inline const Item* find_item(const InspectedProject& p, std::string_view id) {
  for (const Item& item : p.project.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

inline std::vector<std::string> finding_ids(const InspectedProject& p) {
  std::vector<std::string> out;
  for (const Finding& f : p.findings.findings()) out.push_back(f.id);
  return out;
}

inline std::vector<std::string> item_ids(const InspectedProject& p) {
  std::vector<std::string> out;
  for (const Item& item : p.project.items) out.push_back(item.id);
  return out;
}

// The fingerprint layout written out by hand: every field as its length in
// 8 little-endian bytes followed by its bytes, all hashed with SHA-256.
class LayoutHash {
 public:
  LayoutHash& field(std::string_view bytes) {
    for (int i = 0; i < 8; ++i) {
      data_.push_back(
          static_cast<char>((static_cast<std::uint64_t>(bytes.size()) >> (8 * i)) & 0xff));
    }
    data_ += bytes;
    return *this;
  }

  std::string hex() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data_.data(), data_.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
  }

 private:
  std::string data_;
};

}  // namespace velorin::testing
