/*
 * Joins a folder and a name, adding a slash only where the folder lacks one.
 */
#include "core/session_config.h"

namespace zuz {

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace zuz
