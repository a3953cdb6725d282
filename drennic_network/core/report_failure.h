#pragma once

namespace drennic {

// Reports `error`, the number a call gave back, with `label`: the line that
// NetworkCore::ReportError writes, for the layer's own files.
void ReportFailure(int error, const char* label);

} // namespace drennic
