// fcat_bench_gen: writes one synthetic package and its YARA rules.
//
//   fcat_bench_gen <categories> <directory>
//
// The directory receives index.xml, the category files and rules.yar.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "generator/package_xml_writer.h"
#include "generator/synthetic_package.h"
#include "generator/yara_rules_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fcat_bench_gen <categories> <directory>\n";
        return 2;
    }
    try {
        const unsigned long count = std::stoul(argv[1]);
        if (count == 0 || count > 10'000'000)
            throw std::out_of_range("category count out of range: " + std::string(argv[1]));
        const std::filesystem::path directory = argv[2];
        const fc::bench::SyntheticPackage package =
            fc::bench::GenerateSyntheticPackage(static_cast<std::uint32_t>(count));
        const fc::bench::WrittenPackage written = fc::bench::WritePackageXml(package, directory);
        fc::bench::WriteYaraRules(package, directory / "rules.yar");
        std::cout << "fcat_bench_gen: " << count << " categories, " << written.files.size()
                  << " package files, " << written.totalBytes << " bytes of XML, in "
                  << directory.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fcat_bench_gen: " << e.what() << "\n";
        return 1;
    }
}
