#pragma once
// The access lists of private files and folders on Windows, and the identifier they name.
#include <optional>
#include <string>
#include <vector>

namespace vq::os {

// The SID of the process's user, as bytes; the system's error text on failure.
std::optional<std::string> current_user_sid(std::vector<unsigned char>& sid);

// The access list every private folder (inherited by what it holds) or file gets: the current
// user alone, full control. The bytes of an ACL; the system's error text on failure.
std::optional<std::string> private_access_list(bool folder, std::vector<unsigned char>& acl);

}  // namespace vq::os
