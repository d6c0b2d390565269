#pragma once
// The names of an issue as the web page finds them on a web server: the
// parts of a DOS name (between \ or /), the spellings tried (as written, in
// upper case, in lower case, then each part cut to 8 + 3), and the address
// of each spelling under the issue's folder, every part percent-encoded byte
// by byte so that no byte of a name can act as a URL's own syntax.
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct IssueName {
  std::vector<std::string> Parts;  // without empty and "." parts
  // The name cannot stay inside the issue's folder: it starts with a
  // separator or a drive ("C:"), or has a ".." part.
  bool OutOfReach = false;
};

IssueName SplitIssueName(std::string_view name);

// The spellings to try for Parts, each once, in order.
std::vector<std::vector<std::string>> Spellings(const std::vector<std::string>& parts);

// Every byte but the unreserved ASCII ones (letters, digits, - . _ ~) as %XX.
std::string PercentEncode(std::string_view part);

// FolderUrl (ending in /) followed by the encoded parts joined by /.
std::string AddressOf(const std::string& folderUrl, const std::vector<std::string>& parts);

}  // namespace qx
