// The program the build lays out, and the modules it loads, read none of the test runs' variables: set in a
// user's environment, they would end the program at its first box or part it from its other copies' broadcasts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace shipped_program_test {

namespace fs = std::filesystem;

TEST(ShippedProgramTest, NeitherTheProgramNorItsModulesKnowATestVariable) {
    const fs::path folder = fs::path(QX_TEST_BINARY_DIR).parent_path().parent_path() / "qx";
    std::vector<fs::path> files{folder / "qx"};
    for (const auto& entry : fs::directory_iterator(folder / "SYS/DLL"))
        if (entry.path().extension() == ".so")
            files.push_back(entry.path());
    ASSERT_GE(files.size(), 2u) << "the program and its modules: " << folder;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot be read";
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const std::size_t at = bytes.find("QX_TEST_");
        EXPECT_EQ(at, std::string::npos) << bytes.substr(at, bytes.find('\0', at) - at);
    }
}

} // namespace shipped_program_test
