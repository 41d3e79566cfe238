// Prints the serial ports of this machine as the hall program lists them:
// one line per port with its USB judgement, friendly name, description and
// location. An optional argument names another sysfs root.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "serial/scan_coms.h"

namespace {

constexpr const char* kUsage =
    "usage: list-ports [SYSFS-ROOT]\n"
    "  Lists the serial ports as sornrumo does; SYSFS-ROOT stands for /sys (default /sys).\n";

}  // namespace

int main(int argc, char** argv) {
    std::string root = "/sys";
    bool help = false;
    CLI::App parser("list-ports", "list-ports");
    // kUsage is the help text; --help only asks for it.
    parser.set_help_flag();
    parser.add_flag("-h,--help", help);
    parser.add_option("SYSFS-ROOT", root)->check(CLI::ExistingDirectory);
    try {
        parser.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "list-ports: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    TScanComs coms(root);
    try {
        coms.Scan();
        const bool found = coms.Count() > 0;
        coms.Fill();
        if (!found) std::printf("# no ports found; the program offers the fallback list\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%-12s %-4s %-40s %-30s %s\n", "name", "usb", "friendly name", "description", "location");
    for (std::size_t i = 0; i < coms.Count(); ++i) {
        const TSerialPortInfo* port = coms.At(i);
        std::printf("%-12s %-4s %-40s %-30s %s\n", port->name.c_str(), port->isUsb ? "yes" : "no",
                    port->friendlyName.c_str(), port->description.c_str(), port->location.c_str());
    }
    return 0;
}
