#pragma once
// Writing a whole file so that readers see either the old file or the new one, never a part:
// the bytes go to a temporary file in the same folder, which is then renamed over the target.

#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno {

// Whether a write may replace a file that is already there.
enum class Replace { allowed, never };

// Blocks until the data is on disk. A failure leaves the target as it was and no temporary file
// behind; its text names the file and the system's reason. With Replace::never an existing file
// is left alone and the write fails with the code EEXIST.
Result<bool> write_file_atomically(const std::string& path, std::string_view content,
                                   Replace replace = Replace::allowed);

}  // namespace ardeno
