// The three programs tell one version, the build's: the one the Debian packages carry, so
// `zuzavadi-log --version` on a machine names the package that is installed there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace {

using zuz::test::ChildProcess;

TEST(ProgramVersion, EveryProgramPrintsTheBuildVersionAndHelp) {
    std::vector<std::string> programs = {"zuzavadi-log", "zuzavadi-sim"};
#ifdef ZUZ_TEST_WINDOW
    // Answered before Qt starts: no display needed (the man page is made from it).
    programs.push_back("zuzavadi");
#endif
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZUZ_BIN_DIR) + "/" + name;
        std::string out, err;
        EXPECT_EQ(ChildProcess::Run({path, "--version"}, &out, &err, {{"DISPLAY", ""}}), 0) << err;
        EXPECT_EQ(out, name + " " + ZUZ_VERSION + "\n");
        EXPECT_EQ(err, "");
        EXPECT_EQ(ChildProcess::Run({path, "--help"}, &out, &err, {{"DISPLAY", ""}}), 0) << err;
        EXPECT_EQ(out.rfind("Usage:", 0), 0u) << out;
        EXPECT_NE(out.find("--version"), std::string::npos) << out;
    }
}

}  // namespace
