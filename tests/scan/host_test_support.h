#pragma once

// A fixture home for the host inspection's tests, fixed owner answers in
// place of the scan's classifier, and look-ups in an inspection's result.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "scan/findings.h"
#include "scan/hosts.h"
#include "support/temp_dir.h"

namespace velorin::testing {

class HostHome : public ::testing::Test {
 protected:
  HostHome() : home(std::filesystem::canonical(dir.path()) / "home") {
    std::filesystem::create_directories(home);
  }

  TempDir dir;
  std::filesystem::path home;
};

// Entries named "velorin-..." are the program's own; a command that runs
// something under "/.gemini/" belongs to gemini; everything else is of an
// unknown source.
inline OwnerRules test_owners() {
  return {
      [](std::string_view name, const std::optional<LinkInfo>&) {
        return name.starts_with("velorin-") ? ItemOwner{Owner::Velorin, std::nullopt} : ItemOwner{};
      },
      [](std::string_view, std::string_view command) {
        return command.find("/.gemini/") != std::string_view::npos
                   ? ItemOwner{Owner::ThirdParty, "gemini"}
                   : ItemOwner{};
      }};
}

inline const Finding* find(const std::vector<Finding>& findings, std::string_view id) {
  for (const Finding& f : findings) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

inline const Finding* find(const HostInspection& inspection, std::string_view id) {
  return find(inspection.findings.findings(), id);
}

inline const Item* find_item(const std::vector<Item>& items, std::string_view id) {
  for (const Item& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

inline const Item* find_item(const HostInspection& inspection, std::string_view id) {
  return find_item(inspection.items, id);
}

inline std::string hash_of(const std::vector<HashInput>& inputs) {
  auto result = fingerprint(inputs);
  return result ? *result : "error: " + result.error();
}

}  // namespace velorin::testing
