#pragma once

#include <string>

#include "common/result.h"
#include "export/export.h"

namespace vexa::testing {

// How an export ended, as one text a test compares and prints: "done", "cancelled" or
// the failure's message.
inline std::string Ended(const Result<exporter::ExportStatus>& status) {
  if (!status) return status.message();
  return *status == exporter::ExportStatus::kDone ? "done" : "cancelled";
}

}  // namespace vexa::testing
