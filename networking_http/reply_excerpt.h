#pragma once
// What of a server's refusal may be shown to the user or written to standard error.

#include <string>
#include <vector>

namespace qarn::networking {

// A short, printable excerpt of the server's reply text. A page may echo the request,
// whose query carries the credential and the editor code: the excerpt ends before the
// first "?", and every secret given is cut out wherever it stands (any letter case).
std::string ReplyExcerpt(std::string text, const std::vector<std::string>& secrets);

}  // namespace qarn::networking
