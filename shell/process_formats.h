#pragma once

namespace zv::shell {

// Fixes the process-wide date, time and number formats (format_settings.h)
// every text conversion relies on.
void SetProcessFormats();

} // namespace zv::shell
