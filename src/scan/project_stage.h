#pragma once

// The project stage of a scan: the projects under the roots, each
// inspected on a worker pool, and the roots that could not be walked.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "scan/findings.h"
#include "scan/project_discovery.h"
#include "scan/project_inspection.h"

namespace velorin {

// Records one scanError finding of the global scope per discovery problem:
// subject "roots/{}" with the path's "/"-separated text, title "Could not
// scan {} for projects".
void record_root_problems(FindingList& findings, const std::vector<ProjectScanProblem>& problems);

// Inspects every candidate on up to `workers` threads (0: one per core)
// and returns the results sorted by project id in byte order, candidates
// with the same id in discovery order, so the report never depends on
// which thread finished first. A failure inside an inspection is raised
// again on the calling thread once every worker has stopped.
std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs,
                                               std::size_t workers = 0);

}  // namespace velorin
