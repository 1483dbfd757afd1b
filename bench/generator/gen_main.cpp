// fcat_bench_gen: writes one synthetic package and its YARA rules.
//
//   fcat_bench_gen <categories> <directory> [--mix=mixed|allow|distinct]
//
// The directory receives index.xml, the category files and rules.yar. The mix is that of
// hand-written packages unless --mix=allow asks for an allow-list policy, or --mix=distinct
// for the allow-list policy whose other categories share no application's name or hash with
// the hit description.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "generator/package_xml_writer.h"
#include "generator/synthetic_package.h"
#include "generator/yara_rules_writer.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr
            << "usage: fcat_bench_gen <categories> <directory> [--mix=mixed|allow|distinct]\n";
        return 2;
    }
    try {
        fc::bench::Mix mix = fc::bench::Mix::Mixed;
        if (argc == 4) {
            const std::string option = argv[3];
            if (option == "--mix=allow")
                mix = fc::bench::Mix::AllowList;
            else if (option == "--mix=distinct")
                mix = fc::bench::Mix::Distinct;
            else if (option != "--mix=mixed")
                throw std::invalid_argument("unknown option " + option);
        }
        const unsigned long count = std::stoul(argv[1]);
        if (count == 0 || count > 10'000'000)
            throw std::out_of_range("category count out of range: " + std::string(argv[1]));
        const std::filesystem::path directory = argv[2];
        const fc::bench::SyntheticPackage package =
            fc::bench::GenerateSyntheticPackage(static_cast<std::uint32_t>(count), mix);
        const fc::bench::WrittenPackage written = fc::bench::WritePackageXml(package, directory);
        fc::bench::WriteYaraRules(package, directory / "rules.yar");
        std::cout << "fcat_bench_gen: " << count << " categories (" << fc::bench::MixName(mix)
                  << " mix), " << written.files.size() << " package files, " << written.totalBytes
                  << " bytes of XML, in " << directory.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fcat_bench_gen: " << e.what() << "\n";
        return 1;
    }
}
