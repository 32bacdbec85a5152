// Builds the demo reference database from its text sources.

#include "DemoSources.h"
#include "data/DataError.h"
#include "data/ReferenceWriter.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: pylo-mkdemo SOURCE_DIR OUT_FILE\n";
        return 2;
    }
    const std::string out = argv[2];
    // Written under a temporary name and renamed at the end, so a failed build
    // never leaves a half-written database behind.
    const std::string temporary = out + ".tmp-" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    try {
        std::filesystem::create_directories(std::filesystem::path(out).parent_path(), ec);
        {
            pylo::data::ReferenceWriter writer(temporary);
            pylo::demo::loadDemoSources(argv[1], writer);
            writer.finish();
        }
        std::filesystem::rename(temporary, out);
    } catch (const std::exception& e) {
        std::filesystem::remove(temporary, ec);
        std::cerr << "pylo-mkdemo: " << e.what() << '\n';
        return 2;
    }
    return 0;
}
