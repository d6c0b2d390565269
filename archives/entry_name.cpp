#include "archives/entry_name.h"

#include "names/dos_name_rules.h"

namespace qx::archives {

EntryName SplitEntryName(std::string_view name) {
  EntryName e;
  if (name.size() > MaxNameBytes) {
    e.Fault = NameFault::TooLong;
    return e;
  }
  const DosNameParts parts = SplitDosName(name);
  if (parts.FromRoot) {
    e.Fault = NameFault::Absolute;
    return e;
  }
  if (HasDrive(name)) {
    e.Fault = NameFault::Drive;
    return e;
  }
  e.NamesFolder = parts.EndsWithSeparator;
  for (const std::string_view part : parts.Parts) {
    // An archive's entry has no business going up, even to come back.
    if (part == "..") {
      e.Fault = NameFault::DotDot;
      e.Components.clear();
      return e;
    }
    if (part != ".") e.Components.emplace_back(part);
  }
  return e;
}

}  // namespace qx::archives
