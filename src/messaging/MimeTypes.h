#pragma once
// The media type of a file from its extension, as the suite's mail sender labels inline pictures.

#include <string>

namespace vt::messaging {

// The media type for an extension with its leading "." (".gif"), compared without regard to letter case;
// the first row of the table with that key wins. Empty when the table has no such key.
std::string MimeTypeForExtension(const std::string& extension);

}  // namespace vt::messaging
