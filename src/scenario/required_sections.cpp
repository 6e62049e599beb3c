#include "scenario/required_sections.h"

#include <algorithm>

namespace shrinko2 {

std::vector<RequiredSection> missingRequiredSections(const std::vector<SectionReport>& walk) {
  std::vector<RequiredSection> missing;
  for (const RequiredSection& required : kRequiredSections) {
    const bool kept = std::any_of(walk.begin(), walk.end(), [&](const SectionReport& s) {
      return s.fate == SectionFate::kept && s.idLength == 4 &&
             std::equal(required.id.begin(), required.id.end(), s.id.begin());
    });
    if (!kept) missing.push_back(required);
  }
  return missing;
}

std::string describeSections(const std::vector<RequiredSection>& sections) {
  std::string text;
  for (const RequiredSection& s : sections) {
    std::string_view id = s.id;
    while (!id.empty() && id.back() == ' ') id.remove_suffix(1);
    if (!text.empty()) text += ", ";
    text += std::string(id) + " (" + std::string(s.what) + ")";
  }
  return text;
}

}  // namespace shrinko2
