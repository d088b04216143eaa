// walk_topology SIZE [-o FILE]: writes a generated topology (see
// TopologyGenerator.h) to FILE or to standard output.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/walk/TopologyGenerator.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a synthetic FCoE topology for the enumeration benchmark"};
  std::string strSize;
  std::string strOutput;
  app.add_option("size", strSize, "NxVxTxL: adapters, virtual ports, targets, LUNs per target")->required();
  app.add_option("-o,--output", strOutput, "file to write (default: standard output)");
  CLI11_PARSE(app, argc, argv);

  fcoebench::TopologySize size;
  std::string strError;
  // Checked before the output is opened, so a bad size never truncates an existing file. It exits
  // with 2, a failed write with 1.
  if (!fcoebench::ParseTopologySize(strSize, size, strError)) {
    std::cerr << "walk_topology: " << strError << "\n";
    return 2;
  }
  const std::string strText = fcoebench::GenerateTopology(size).dump() + "\n";
  if (strOutput.empty()) {
    std::cout << strText;
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream out(strOutput, std::ios::binary | std::ios::trunc);
  out << strText;
  // Closing writes out what is still buffered and can itself fail, so the stream is tested only
  // afterwards; the same test catches a file that did not open.
  out.close();
  if (!out) {
    std::cerr << "walk_topology: cannot write " << strOutput << "\n";
    return 1;
  }
  return 0;
}
